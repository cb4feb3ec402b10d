// The real copy, run by copyone in a game of its own: every way it may
// copy, faults of the disk and the rights, stops and kills while it copies,
// two at once, and what it flushes. Each time the car has its old texture
// or the new one, whole, and no file of the copy's own is left.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"

namespace {

using std::string;

// What copyone reported: the error and the path it named, the names in
// the Textures folder afterwards, and the ways that moved bytes.
struct Report {
	int err = -1;
	string bad, files, ways;
};

Report Parse(const string &out)
{
	Report r;
	const size_t end1 = out.find('\n'), end2 = out.find('\n', end1 + 1);
	const size_t end3 = end2 == string::npos ? end2 : out.find('\n', end2 + 1);
	if (end3 == string::npos)
		return r;
	r.err = atoi(out.c_str());
	const size_t space = out.find(' ');
	r.bad = out.substr(space + 1, end1 - space - 1);
	r.files = out.substr(end1 + 1, end2 - end1 - 1);
	r.ways = out.substr(end2 + 1, end3 - end2 - 1);
	return r;
}

// Starts copyone in the game's switcher folder, with these settings of the
// environment (COPYONE_WAY and the like, see ways.cpp), its report into
// the file report, and the signal ignored, as nohup ignores SIGHUP.
pid_t Start(const string &root, const std::vector<string> &env, const string &report,
            int ignored = 0)
{
	const struct rlimit none = {0, 0};
	setrlimit(RLIMIT_CORE, &none);  // SIGQUIT would leave a core
	const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	const pid_t pid = Spawn({COPYONE}, {.env = env, .dir = root + "/Switcher", .out = out, .ignored = ignored}).pid;
	if (out != -1)
		close(out);
	return pid;
}

// How pid ended: its exit status, or minus the signal that ended it; 1000
// if it did not end within two minutes, and was killed: no copy here takes
// a tenth of that.
int Wait(pid_t pid)
{
	const int st = Reap(pid, 120);
	if (st == -1)
		return 1000;
	return WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);
}

// Waits until a run's new file in the folder has some of its bytes: a run
// in mid-copy. False if none has after 20 s.
bool MidCopy(const string &folder)
{
	return WaitUntil("a run's new file has some of its bytes", 20, [&] {
		for (const string &f : Files(folder)) {
			struct stat st;
			if (f.rfind(".Screen.ptx.screen-switcher-", 0) == 0 &&
			    stat((folder + "/" + f).c_str(), &st) == 0 && st.st_size > 0)
				return true;
		}
		return false;
	}, 0.001);
}

// A texture of n bytes that no copy of a part of it can pass for.
string Texture(size_t n)
{
	string t(n, 'v');
	for (size_t i = 0; i < n; i += 4093)
		t[i] = static_cast<char>(i / 4093);
	return t;
}

struct Fault {
	const char *name;
	size_t size;  // of the new texture
	// The shell command that runs the copy: {textures} is the Textures
	// folder and {copy} the program that copies.
	const char *run;
	std::vector<int> errs;
	const char *need = nullptr;  // else the case is skipped, saying why
};

const Fault faults[] = {
	{"immutable screen", 1 << 10, "chattr +i {textures}/Screen.ptx && {copy}; chattr -i {textures}/Screen.ptx",
	 {EPERM, EACCES}, "chattr +i {textures}/Screen.ptx && chattr -i {textures}/Screen.ptx # needs root and ext4 or the like"},
	{"read-only mount", 1 << 10,
	 "unshare -m sh -c 'mount --bind {textures} {textures} && mount -o remount,bind,ro {textures} && exec {copy}'", {EROFS},
	 "unshare -m sh -c 'mount --bind {textures} {textures} && mount -o remount,bind,ro {textures}' # needs mount rights"},
	{"full disk", 1 << 20,
	 "unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs {textures} && printf \"old texture\" > "
	 "{textures}/Screen.ptx && exec {copy}'",
	 {ENOSPC}, "unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs {textures}' # needs mount rights"},
	{"file size limit", 1 << 20, "ulimit -f 256 && exec {copy}", {EFBIG}},
};

void PrintTo(const Fault &k, std::ostream *os)
{
	*os << k.name;
}

class CopyFault : public ::testing::TestWithParam<Fault> {};

TEST_P(CopyFault, KeepsTheOldTexture)
{
	const Fault &f = GetParam();
	TempGame g(false);
	const string &root = g.root;
	const string folder = root + textures;
	ASSERT_TRUE(Put(root + assets + "V.ptx", string(f.size, 'v'))) << NOT_READY;
	ASSERT_TRUE(Put(folder + "/Screen.ptx", "old texture")) << NOT_READY;
	if (f.need && system(("cd " + root + " && " + Fill(f.need, {{"{textures}", folder}})).c_str()) != 0)
		GTEST_SKIP() << f.name << ": skipped here: " << strchr(f.need, '#') + 2;

	string out = root + "/out";
	ASSERT_EQ(system(("cd " + root + "/Switcher && (" + Fill(f.run, {{"{textures}", folder}, {"{copy}", COPYONE}}) + ") > " + out)
	                         .c_str()),
	          0);
	const Report r = Parse(Slurp(out));
	EXPECT_NE(std::find(f.errs.begin(), f.errs.end(), r.err), f.errs.end())
		<< f.name << ": " << r.err << " (" << strerror(r.err) << ")";
	EXPECT_EQ(r.bad, ".." + screen);
	EXPECT_EQ(r.files, "Screen.ptx ") << "a file left behind";
	EXPECT_EQ(Slurp(out).substr(Slurp(out).rfind('\n') + 1), "old texture");
}

INSTANTIATE_TEST_SUITE_P(Faults, CopyFault, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault> &i) {
	                         string name = i.param.name;
	                         for (char &ch : name)
		                         if (!isalnum(static_cast<unsigned char>(ch)))
			                         ch = '_';
	                         return name;
                         });

// Every way the copy takes on some machine gives the whole texture, with
// the old one's mode, and leaves nothing beside it: the kernel's copy,
// sendfile, read and write (macOS's only way) with writes whole or short,
// into an unnamed file or, where the file system has none, a hidden one.
struct Way {
	const char *name;
	const char *way;   // COPYONE_WAY: "" for the kernel's copy
	bool named;        // no unnamed files
	const char *used;  // the ways that moved bytes, as copyone reports them
};

const Way ways[] = {
	{.name = "kernel", .way = "", .named = false, .used = "range"},
	{.name = "send", .way = "send", .named = false, .used = "send"},
	{.name = "plain", .way = "plain", .named = false, .used = "plain"},
	{.name = "short", .way = "short", .named = false, .used = "plain"},
	{.name = "kernel_named", .way = "", .named = true, .used = "range"},
	{.name = "plain_named", .way = "plain", .named = true, .used = "plain"},
};

void PrintTo(const Way &k, std::ostream *os)
{
	*os << k.name;
}

class Copy : public ::testing::TestWithParam<Way> {};

TEST_P(Copy, TheWholeTexture)
{
	const Way &w = GetParam();
	TempGame g(false);
	const string folder = g.root + textures;
	// More than two steps of each way, and not a whole number of them.
	const string design = Texture((9 << 20) + 5);
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", design)) << NOT_READY;
	ASSERT_TRUE(Put(folder + "/Screen.ptx", "old texture")) << NOT_READY;
	ASSERT_EQ(chmod((folder + "/Screen.ptx").c_str(), 0640), 0) << NOT_READY;
	std::vector<string> env = {string("COPYONE_WAY=") + w.way};
	if (w.named)
		env.push_back("COPYONE_NAMED=1");
	EXPECT_EQ(Wait(Start(g.root, env, g.root + "/report")), 0);
	const Report r = Parse(Slurp(g.root + "/report"));
	EXPECT_EQ(r.err, 0) << r.bad;
	EXPECT_EQ(r.ways, w.used) << "another way than the one asked for";
	EXPECT_EQ(r.files, "Screen.ptx ");
	EXPECT_TRUE(Slurp(folder + "/Screen.ptx") == design) << "not the design, whole";
	struct stat st;
	ASSERT_EQ(stat((folder + "/Screen.ptx").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Ways, Copy, ::testing::ValuesIn(ways),
                         [](const ::testing::TestParamInfo<Way> &i) { return string(i.param.name); });

// A stop while the copy runs (Ctrl+C, Ctrl+\\, SIGTERM, a closed terminal)
// ends it within a step: the run ends by that signal, its file is gone and
// the old texture stays. A signal the run was started to ignore, as nohup
// ignores SIGHUP, stays ignored. The copy is slow (5 s), into a hidden
// file, as on a file system with no unnamed ones.
struct Stop {
	const char *name;
	int sig;
	bool ignored;
};

const Stop stops[] = {
	{.name = "ctrl_c", .sig = SIGINT, .ignored = false},
	{.name = "ctrl_backslash", .sig = SIGQUIT, .ignored = false},
	{.name = "sigterm", .sig = SIGTERM, .ignored = false},
	{.name = "closed_terminal", .sig = SIGHUP, .ignored = false},
	{.name = "sighup_under_nohup", .sig = SIGHUP, .ignored = true},
};

void PrintTo(const Stop &k, std::ostream *os)
{
	*os << k.name;
}

class Stopped : public ::testing::TestWithParam<Stop> {};

TEST_P(Stopped, EndsTheCopyAtOnce)
{
	const Stop &k = GetParam();
	TempGame g(false);
	const string folder = g.root + textures;
	const string design = Texture(64 << 20);
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", design)) << NOT_READY;
	ASSERT_TRUE(Put(folder + "/Screen.ptx", "old texture")) << NOT_READY;
	// 512 writes of 128 KiB, 10 ms each.
	const pid_t pid = Start(g.root, {"COPYONE_WAY=plain", "COPYONE_NAMED=1", "COPYONE_SLOW=10"},
	                        g.root + "/report", k.ignored ? k.sig : 0);
	ASSERT_TRUE(MidCopy(folder)) << "no copy began within 20 s";
	const double at = Clock();
	kill(pid, k.sig);
	const int end = Wait(pid);
	if (k.ignored) {
		EXPECT_EQ(end, 0);
		EXPECT_EQ(Parse(Slurp(g.root + "/report")).err, 0);
		EXPECT_TRUE(Slurp(folder + "/Screen.ptx") == design) << "not the design, whole";
	} else {
		EXPECT_EQ(end, -k.sig);
		// A bound for a busy machine: the copy had seconds to go.
		EXPECT_LT(Clock() - at, 2.0) << "the copy went on after the stop";
		EXPECT_EQ(Slurp(folder + "/Screen.ptx"), "old texture");
	}
	EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"});
}

INSTANTIATE_TEST_SUITE_P(Stops, Stopped, ::testing::ValuesIn(stops),
                         [](const ::testing::TestParamInfo<Stop> &i) { return string(i.param.name); });

// Two runs at once in one game, into hidden files: the second comes while
// the first still writes its own, held in mid-copy until the second is
// done, and leaves that file alone. Both switch, and the car ends with the
// design, whole.
TEST(Together, ARunLeavesAnotherRunsFile)
{
	TempGame g(false);
	const string folder = g.root + textures, gate = g.root + "/gate";
	const string design = Texture(16 << 20);
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", design)) << NOT_READY;
	ASSERT_TRUE(Put(folder + "/Screen.ptx", "old texture")) << NOT_READY;
	ASSERT_TRUE(Put(gate, "")) << NOT_READY;
	const pid_t first = Start(g.root, {"COPYONE_WAY=plain", "COPYONE_NAMED=1", "COPYONE_GATE=" + gate},
	                          g.root + "/first");
	ASSERT_TRUE(MidCopy(folder)) << "the first run began no copy within 20 s";
	EXPECT_EQ(Wait(Start(g.root, {"COPYONE_NAMED=1"}, g.root + "/second")), 0);
	EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first run was not in mid-copy throughout";
	ASSERT_EQ(unlink(gate.c_str()), 0) << NOT_READY;
	EXPECT_EQ(Wait(first), 0);
	for (const char *run : {"first", "second"}) {
		const Report r = Parse(Slurp(g.root + "/" + run));
		EXPECT_EQ(r.err, 0) << run << ": " << strerror(r.err) << ": " << r.bad;
	}
	EXPECT_TRUE(Slurp(folder + "/Screen.ptx") == design) << "not the design, whole";
	EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"});
}

// The new texture reaches the disk before it takes the old one's name, and
// the rename reaches it before the run says it is done: what the system
// calls of a copy say, in their order.
TEST(Flush, BeforeAndAfterTheRename)
{
	int st;
	Shell("command -v strace", &st);
	if (st != 0)
		GTEST_SKIP() << "skipped here: needs strace (scripts/setup installs it)";
	TempGame g(false);
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", "texture V")) << NOT_READY;
	ASSERT_TRUE(Put(g.root + screen, "old texture")) << NOT_READY;
	// LeakSanitizer can't work under ptrace, and would fail the run.
	Shell("cd " + g.root + "/Switcher && ASAN_OPTIONS=detect_leaks=0 strace -f -o ../trace "
	      "-e trace=fsync,fdatasync,rename,renameat,renameat2 " COPYONE " >/dev/null",
	      &st);
	const string trace = Slurp(g.root + "/trace");
	ASSERT_EQ(st, 0) << trace;
	const size_t rename = trace.find("Screen.ptx\"");
	ASSERT_NE(rename, string::npos) << trace;
	const size_t flushed = trace.rfind("sync(", rename), after = trace.find("sync(", rename);
	EXPECT_NE(flushed, string::npos) << "no flush before the rename:\n" << trace;
	EXPECT_NE(after, string::npos) << "the rename is not flushed:\n" << trace;
}

// Whether process pid writes a file in folder (named as the kernel names
// it) that holds some, not all, of size bytes: the new texture in
// mid-copy, whatever its name: none yet ("#INODE (deleted)"), a hidden
// one, or Screen.ptx itself for a copy that writes in place. Any other
// file it holds is not the copy's: its standard error may be a small log.
bool Partly(pid_t pid, const string &folder, size_t size)
{
	const string proc = "/proc/" + std::to_string(pid);
	for (const string &fd : Files(proc + "/fd")) {
		const string link = proc + "/fd/" + fd;
		char to[4096];
		const ssize_t n = readlink(link.c_str(), to, sizeof to);
		const string path(to, n > 0 ? n : 0), info = Slurp(proc + "/fdinfo/" + fd);
		const size_t flags = info.find("flags:");
		struct stat st;
		if (path.substr(0, path.rfind('/') + 1) == folder + "/" && flags != string::npos &&
		    (strtol(info.c_str() + flags + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY &&
		    stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
		    static_cast<size_t>(st.st_size) < size)
			return true;
	}
	return false;
}

// Kills a slow copy (about 2.5 s) at random moments: afterwards Screen.ptx
// is the old texture or the new one, whole, every time, and nothing else
// is left: the new file has no name until it is whole. Most kills land in
// mid-copy, and must: the test tells which did.
TEST(Kill, DuringTheCopy)
{
	const size_t size = 64 << 20;
	TempGame g(false);
	const string folder = g.root + textures;
	const string design = Texture(size);
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", design)) << NOT_READY;
	// The folder as the kernel names the files in it.
	char *real = realpath(folder.c_str(), nullptr);
	ASSERT_NE(real, nullptr) << NOT_READY << strerror(errno);
	const string named = real;
	free(real);
	const std::vector<string> slow = {"COPYONE_WAY=plain", "COPYONE_SLOW=5"};

	// Kills the copy after so many seconds, or never if -1; whether it
	// was in mid-copy then. It is stopped first, and looked at stopped:
	// looked at running, it could finish between the look and the kill.
	auto Run = [&](double kill_after, bool *midway = nullptr) {
		EXPECT_TRUE(Put(folder + "/Screen.ptx", "old texture"));
		const double t0 = Clock();
		const pid_t pid = Start(g.root, slow, "/dev/null");
		int end = 1000;
		if (kill_after >= 0) {
			usleep(static_cast<useconds_t>(kill_after * 1e6));
			kill(pid, SIGSTOP);
			int st = 0;
			pid_t r = 0;
			for (const double bound = Clock() + 30; r == 0 && Clock() < bound; usleep(1000))
				r = waitpid(pid, &st, WNOHANG | WUNTRACED);
			EXPECT_EQ(r, pid) << "the copy neither stopped nor ended within 30 s";
			if (r == pid && WIFSTOPPED(st)) {
				*midway = Partly(pid, named, size);
				kill(pid, SIGKILL);
			} else if (r == pid) {
				end = WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);  // it ended first
			} else {
				kill(pid, SIGKILL);
			}
		}
		if (end == 1000)
			end = Wait(pid);
		EXPECT_TRUE(end == 0 || (kill_after >= 0 && end == -SIGKILL)) << end;
		return Clock() - t0;
	};
	const double whole = Run(-1);
	ASSERT_TRUE(Slurp(folder + "/Screen.ptx") == design);

	const unsigned seed = std::random_device{}();
	std::mt19937 pick(seed);
	std::uniform_real_distribution<double> when(0, whole * 1.25);  // the end too
	const int kills = 16;
	int olds = 0, midways = 0;
	for (int i = 0; i < kills; i++) {
		const double at = when(pick);
		bool midway = false;
		Run(at, &midway);
		midways += midway;
		const string now = Slurp(folder + "/Screen.ptx");
		if (now == "old texture")
			olds++;
		else
			EXPECT_TRUE(now == design) << "torn after a kill at " << at << " s (seed " << seed << ")";
		EXPECT_FALSE(midway && now != "old texture") << "a kill in mid-copy, yet a new texture";
		EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"})
			<< "left behind after a kill at " << at << " s (seed " << seed << ")";
	}
	// Kills at random in 1.25 copies: about 3 in 4 land in mid-copy, and
	// fewer than 4 of 16 only once in tens of thousands of runs.
	EXPECT_GE(midways, 4) << NOT_READY "too few kills in mid-copy to show anything (seed " << seed
	                      << ")";
	printf("a whole copy took %.2f s; after %d kills: %d in mid-copy, %d old, %d new (seed %u)\n",
	       whole, kills, midways, olds, kills - olds, seed);
}

} // namespace
