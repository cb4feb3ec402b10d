// Faults on the real copy: a destination that can't be written, a full
// disk, a file size limit, and the process killed while it copies. Each
// time the car keeps its old texture, whole, and no temporary file is left
// where the program saw the failure.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"

namespace {

using std::string;

const string screen = "../Autos/ZK7_Ostrivane/Textures/Screen.ptx";

struct Fault {
	const char *name;
	size_t size;  // of the new texture
	// The shell command that runs the copy: T is the Textures folder and
	// COPY the program that copies.
	const char *run;
	std::vector<int> errs;
	const char *need = nullptr;  // else the case is skipped, saying why
};

const Fault faults[] = {
	{"read-only screen", 1 << 10, "chmod 444 T/Screen.ptx && COPY", {EACCES},
	 "[ $(id -u) != 0 ] # root writes a read-only file"},
	{"immutable screen", 1 << 10, "chattr +i T/Screen.ptx && COPY; chattr -i T/Screen.ptx",
	 {EPERM, EACCES}, "chattr +i T/Screen.ptx && chattr -i T/Screen.ptx # needs root and ext4 or the like"},
	{"read-only mount", 1 << 10,
	 "unshare -m sh -c 'mount --bind T T && mount -o remount,bind,ro T && exec COPY'", {EROFS},
	 "unshare -m sh -c 'mount --bind T T && mount -o remount,bind,ro T' # needs mount rights"},
	{"full disk", 1 << 20,
	 "unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs T && printf \"old texture\" > "
	 "T/Screen.ptx && exec COPY'",
	 {ENOSPC}, "unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs T' # needs mount rights"},
	{"file size limit", 1 << 20, "ulimit -f 256 && exec COPY", {EFBIG}},
};

string Fill(const string &command, const string &textures)
{
	string s;
	for (size_t i = 0; i < command.size(); i++)
		if (command.compare(i, 4, "COPY") == 0) {
			s += COPYONE;
			i += 3;
		} else if (command[i] == 'T') {
			s += textures;
		} else {
			s += command[i];
		}
	return s;
}

class CopyFault : public ::testing::TestWithParam<Fault> {};

TEST_P(CopyFault, KeepsTheOldTexture)
{
	const Fault &f = GetParam();
	TempGame g(false);
	const string &root = g.root;
	const string textures = root + "/Autos/ZK7_Ostrivane/Textures";
	ASSERT_TRUE(Put(root + "/Switcher/files/ZK7/Ostrivane/V.ptx", string(f.size, 'v')));
	ASSERT_TRUE(Put(textures + "/Screen.ptx", "old texture"));
	if (f.need && system(("cd " + root + " && " + Fill(f.need, textures)).c_str()) != 0)
		GTEST_SKIP() << f.name << ": skipped here: " << strchr(f.need, '#') + 2;

	string out = root + "/out";
	ASSERT_EQ(system(("cd " + root + "/Switcher && (" + Fill(f.run, textures) + ") > " + out)
	                         .c_str()),
	          0);
	string report = Slurp(out);
	size_t end1 = report.find('\n'), end2 = report.find('\n', end1 + 1);
	ASSERT_NE(end2, string::npos) << report;
	int err = atoi(report.c_str());
	EXPECT_NE(std::find(f.errs.begin(), f.errs.end(), err), f.errs.end())
		<< f.name << ": " << report.substr(0, end1) << " (" << strerror(err) << ")";
	EXPECT_EQ(report.substr(report.find(' ') + 1, end1 - report.find(' ') - 1), screen);
	EXPECT_EQ(report.substr(end1 + 1, end2 - end1 - 1), "Screen.ptx ") << "a file left behind";
	EXPECT_EQ(report.substr(end2 + 1), "old texture");
}

INSTANTIATE_TEST_SUITE_P(Faults, CopyFault, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault> &i) {
	                         string name = i.param.name;
	                         for (char &ch : name)
		                         if (!isalnum(static_cast<unsigned char>(ch)))
			                         ch = '_';
	                         return name;
                         });

double Clock()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Whether process pid has a file open that holds some, not all, of size
// bytes: the new texture while it copies. Its copy may have no name yet.
bool Partly(pid_t pid, size_t size)
{
	const string fds = "/proc/" + std::to_string(pid) + "/fd";
	for (const string &fd : Files(fds)) {
		struct stat st;
		if (stat((fds + "/" + fd).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
		    static_cast<size_t>(st.st_size) < size)
			return true;
	}
	return false;
}

// Kills the copy of a 1 GiB texture at random moments: afterwards
// Screen.ptx is the old texture or the new one, whole, every time, and on
// Linux nothing else is left: the new file has no name until it is whole.
// Ctrl+C stops the copy at once, with the same result.
TEST(Kill, DuringACopyOf1GiB)
{
	const size_t size = size_t(1) << 30;
	// The source, the texture and a temporary copy: 3 GiB, and some room.
	if (!Room(4 * size))
		GTEST_SKIP() << "skipped here: less than 4 GiB free in /tmp";
	TempGame g(false);
	const string &root = g.root;
	const string textures = root + "/Autos/ZK7_Ostrivane/Textures";
	string source = root + "/Switcher/files/ZK7/Ostrivane/V.ptx";
	ASSERT_EQ(system(("head -c " + std::to_string(size) + " /dev/urandom > " + source +
	                  " && sync").c_str()),
	          0);

	// Kills the copy after so many seconds; -1: never; -2: while it copies.
	auto Run = [&](double kill_after, int sig = SIGKILL) {
		EXPECT_TRUE(Put(textures + "/Screen.ptx", "old texture"));
		pid_t pid = fork();
		if (pid == 0) {
			if (chdir((root + "/Switcher").c_str()) == 0 &&
			    freopen("/dev/null", "w", stdout) != nullptr)
				execl(COPYONE, COPYONE, nullptr);
			_exit(127);
		}
		double t0 = Clock();
		if (kill_after >= 0) {
			usleep(static_cast<useconds_t>(kill_after * 1e6));
			kill(pid, sig);
		} else if (kill_after < -1) {
			// Once the copy has some of the texture, but not all.
			for (int i = 0; i < 30000 && !Partly(pid, size); i++)
				usleep(1000);
			kill(pid, sig);
		}
		int st;
		EXPECT_EQ(waitpid(pid, &st, 0), pid);
		return WIFSIGNALED(st) ? -WTERMSIG(st) : Clock() - t0;
	};
	Run(-1);  // the first copy also waits for the new source to reach the disk
	double whole = Run(-1);
	ASSERT_EQ(system(("cmp -s " + source + " " + textures + "/Screen.ptx").c_str()), 0);

	unsigned seed = std::random_device{}();
	std::mt19937 pick(seed);
	std::uniform_real_distribution<double> when(0, whole * 1.25);  // the end too
	const int kills = 16;
	int olds = 0, news = 0;
	for (int i = 0; i < kills; i++) {
		double at = when(pick);
		Run(at);
		struct stat st;
		ASSERT_EQ(stat((textures + "/Screen.ptx").c_str(), &st), 0);
		if (st.st_size == 11 && Slurp(textures + "/Screen.ptx") == "old texture") {
			olds++;
		} else {
			EXPECT_EQ(system(("cmp -s " + source + " " + textures + "/Screen.ptx").c_str()), 0)
				<< "torn after a kill at " << at << " s (seed " << seed << ")";
			news++;
		}
		EXPECT_EQ(system(("test \"$(ls -A " + textures + ")\" = Screen.ptx").c_str()), 0)
			<< "left behind after a kill at " << at << " s (seed " << seed << ")";
	}
	EXPECT_EQ(Run(-2, SIGINT), -SIGINT) << "the copy goes on after Ctrl+C";
	struct stat st;
	EXPECT_TRUE(stat((textures + "/Screen.ptx").c_str(), &st) == 0 && st.st_size == 11 &&
	            Slurp(textures + "/Screen.ptx") == "old texture")
		<< "Screen.ptx is not the old texture after Ctrl+C";
	EXPECT_EQ(system(("test \"$(ls -A " + textures + ")\" = Screen.ptx").c_str()), 0);
	RecordProperty("old", olds);
	RecordProperty("new", news);
	printf("a whole copy took %.2f s; after %d kills: %d old, %d new (seed %u)\n", whole, kills,
	       olds, news, seed);
}

} // namespace
