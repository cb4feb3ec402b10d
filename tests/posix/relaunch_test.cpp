// The double-click's hand-off on Linux without a real desktop: which
// folders a run takes for a double-click's own, and what a first run does
// with terminals that misbehave (stand-ins of the test's), on a display
// stand-in that lets every client in. The program is $SWITCHER_PROGRAM,
// copied into a game's switcher folder as a player has it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display.h"
#include "game.h"
#include "run.h"

namespace {

using std::string;

const string answers = "1\n2\n3\nn\n";  // English, the designs, GTA V, no picture
const string loading = "Loading Language Menu...";
const string lost = "ERROR! The switcher's folder could not be opened.\n";

// When process pid started, as /proc gives it; "" if it is gone.
string Began(pid_t pid)
{
	const string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
	const size_t close = stat.rfind(')');
	if (close == string::npos)
		return "";
	size_t at = close;
	for (int field = 2; field < 22 && at != string::npos; field++)
		at = stat.find(' ', at + 1);
	return at == string::npos ? "" : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// A stocked game with a copy of the program in its switcher folder, and a
// runtime folder of the player's own (mode 0700).
struct Game : TempGame {
	string runtime, program;
	Game() : TempGame(true), runtime(root + "/runtime"), program(root + "/Switcher/screen-switcher")
	{
		const string bytes = Slurp(getenv("SWITCHER_PROGRAM"));
		EXPECT_TRUE(!bytes.empty() && Put(program, bytes) && chmod(program.c_str(), 0755) == 0 &&
		            mkdir(runtime.c_str(), 0700) == 0)
			<< NOT_READY << strerror(errno);
	}
	string Texture() const
	{
		return Slurp(root + screen);
	}
};

// What a folder holds: each name, and where each link leads.
string Contents(const string &dir)
{
	string all;
	for (const string &f : Files(dir)) {
		char to[4096];
		const ssize_t n = readlink((dir + "/" + f).c_str(), to, sizeof to);
		all += f + (n > 0 ? " -> " + string(to, n) : "") + "\n";
	}
	return all;
}

// Makes a folder at dir, of the mode, with the links of a double-click's
// folder, to the process pid, its folder the descriptor fd, its start the
// start given.
bool Links(const string &dir, mode_t mode, pid_t pid, int fd, const string &start)
{
	const string proc = "/proc/" + std::to_string(pid);
	return mkdir(dir.c_str(), 0700) == 0 && chmod(dir.c_str(), mode) == 0 &&
	       symlink((proc + "/exe").c_str(), (dir + "/screen-switcher").c_str()) == 0 &&
	       symlink((proc + "/fd/" + std::to_string(fd)).c_str(), (dir + "/folder").c_str()) == 0 &&
	       symlink(start.c_str(), (dir + "/started").c_str()) == 0;
}

// What a run started by the program link of a folder does.
enum Does {
	TAKES,     // works in the game's folder, and removes the links
	CANT,      // removes the links, says it can't enter the game's folder and why, and ends
	REFUSES,   // says the folder could not be opened, and ends, leaving it as it was
	ORDINARY,  // runs as any other, where it was started, leaving the folder as it was
};

// A folder a run may be started from by the path of the program link in
// it, as a terminal starts it, in a folder with no game: only a
// double-click's own is taken; any other is left as it is, and the run
// says that its folder could not be opened (a link's) or runs as any other
// (a program's own). The program is never removed, and a run that says so
// changes nothing.
TEST(Relaunch, OnlyItsOwnFolder)
{
	Game g;
	// The game's folder, open in the live processes started here.
	const int folder = open((g.root + "/Switcher").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_NE(folder, -1) << NOT_READY;
	// A live run of the program, at its first prompt, in the game's folder;
	// a live process of another program; a process that is gone.
	const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	Spawned run = Spawn({g.program}, {.env = {"DISPLAY", "WAYLAND_DISPLAY"}, .dir = g.root + "/Switcher",
	                                  .in = PIPE, .out = null, .kept = {folder}});
	Spawned other = Spawn({"sleep", "120"}, {.kept = {folder}});
	Spawned gone = Spawn({"true"});
	close(null);
	ASSERT_TRUE(run.pid > 0 && other.pid > 0 && gone.pid > 0) << NOT_READY;
	Reap(gone.pid, 10);
	// Until it runs the program, its process runs this test.
	const auto Runs = [&] {
		struct stat a, b;
		return stat(("/proc/" + std::to_string(run.pid) + "/exe").c_str(), &a) == 0 &&
		       stat(g.program.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
	};
	ASSERT_TRUE(WaitUntil("the live run starts", 10, Runs, 0.05)) << NOT_READY;
	const string place = g.runtime, elsewhere = g.root + "/elsewhere", start = Began(run.pid);
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0) << NOT_READY;
	const string old = place + "/screen-switcher.old";
	struct Case {
		const char *name;
		string dir;  // the folder whose program link starts the run
		bool made;   // whether the test could make it
		Does does;
	} cases[] = {
		{"a double-click's own", place + "/screen-switcher.own",
		 Links(place + "/screen-switcher.own", 0700, run.pid, folder, start), TAKES},
		{"mode 0755", place + "/screen-switcher.open", Links(place + "/screen-switcher.open", 0755, run.pid, folder, start),
		 REFUSES},
		{"a link to a folder", place + "/screen-switcher.linked",
		 Links(elsewhere + "/screen-switcher.real", 0700, run.pid, folder, start) &&
		     symlink((elsewhere + "/screen-switcher.real").c_str(), (place + "/screen-switcher.linked").c_str()) == 0,
		 REFUSES},
		{"outside the runtime folder", elsewhere + "/screen-switcher.outside",
		 Links(elsewhere + "/screen-switcher.outside", 0700, run.pid, folder, start), ORDINARY},
		{"another program", place + "/screen-switcher.other",
		 Links(place + "/screen-switcher.other", 0700, other.pid, folder, Began(other.pid)), REFUSES},
		{"a process that is gone", place + "/screen-switcher.gone",
		 Links(place + "/screen-switcher.gone", 0700, gone.pid, folder, "1"), REFUSES},
		{"its number taken by a later process", place + "/screen-switcher.later",
		 Links(place + "/screen-switcher.later", 0700, run.pid, folder, start + "0"), REFUSES},
		// The folder link leads to the run's input, a pipe.
		{"a folder that can't be entered", place + "/screen-switcher.pipe",
		 Links(place + "/screen-switcher.pipe", 0700, run.pid, 0, start), CANT},
		// A download unpacked into a private folder of that name, with a
		// player's file named as a link is.
		{"a player's own folder", old,
		 mkdir(old.c_str(), 0700) == 0 && Put(old + "/screen-switcher", Slurp(g.program)) &&
		     chmod((old + "/screen-switcher").c_str(), 0755) == 0 && Put(old + "/folder", "the player's"),
		 ORDINARY},
	};
	close(folder);
	const std::vector<string> env = {"XDG_RUNTIME_DIR=" + place, "DISPLAY", "WAYLAND_DISPLAY",
	                                 "SWITCHER_PROGRAM=" + g.program};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		ASSERT_TRUE(k.made) << NOT_READY << strerror(errno);
		const string before = Contents(k.dir), texture = g.Texture();
		// By the link's path as its first word, the program itself.
		Outcome o = Switch(answers, env, elsewhere, 0,
		                   {"/bin/bash", "-c", "exec -a \"$0\" \"$1\"", k.dir + "/screen-switcher"});
		EXPECT_EQ(Contents(k.dir), k.does == TAKES || k.does == CANT ? "" : before) << "the folder after the run";
		if (k.does == TAKES) {
			EXPECT_EQ(o.status, 0) << o.out;
			EXPECT_EQ(g.Texture(), "texture V") << o.out;
			continue;
		}
		EXPECT_EQ(g.Texture(), texture) << "the game was switched";
		if (k.does == ORDINARY) {
			EXPECT_EQ(o.out.rfind(loading, 0), 0u) << "not an ordinary run:\n" << o.out;
			continue;
		}
		EXPECT_EQ(o.status, 1) << o.out;
		EXPECT_EQ(o.out.rfind(lost, 0), 0u) << o.out;
		EXPECT_NE(o.out.find("FEHLER! Der Ordner des Switchers konnte nicht geoeffnet werden.\n"), string::npos)
			<< o.out;
		EXPECT_EQ(o.out.find(loading), string::npos) << "it ran on:\n" << o.out;
		if (k.does == CANT) {
			EXPECT_NE(o.out.find("/screen-switcher.pipe/folder: Das System meldet: "), string::npos) << o.out;
		}
	}
	struct stat st;
	EXPECT_EQ(stat(g.program.c_str(), &st), 0) << "the program is gone";
	EXPECT_EQ(stat((old + "/screen-switcher").c_str(), &st), 0) << "the player's program is gone";
	close(run.in);
	kill(other.pid, SIGKILL);
	Reap(run.pid, 10);
	Reap(other.pid, 10);
}

// A terminal of the test's own that runs what follows -e, if it does, as it
// is told to, with the answers as its input, and notes in notes that it
// started, with which signals ignored and blocked. It reads its signals
// with the shell's own commands, before it starts any program: dash blocks
// every signal while it starts one, and then clears the mask it was given,
// so a program started to read them finds them all blocked or none.
const string prologue = "#!/bin/sh\n"
                        "PATH=/usr/bin:/bin n=\"$NOTES\"\n"
                        "echo started >>\"$n/started\"\n"
                        "while read -r k v; do case $k in SigIgn:) i=$v;; SigBlk:) b=$v;; esac; done </proc/$$/status\n"
                        "printf 'SigIgn:\\t%s\\nSigBlk:\\t%s\\n' \"$i\" \"$b\" >\"$n/signals\"\n"
                        "[ \"$1\" = -e ] && shift\n"
                        "echo \"$1\" >\"$n/given\"\n";

// A terminal stand-in, and what the first run does with it.
struct Terminal {
	const char *name;
	const char *then;     // the stand-in's end, after the prologue
	bool same;            // x-terminal-emulator and xterm are one program (else two copies)
	int starts;           // terminals started
	int status;           // the first run's exit status, or 128 + its signal
	double bound;         // seconds the first run may take
	bool works;           // whether a run in a terminal works
	bool stop = false;    // whether the first run is stopped with SIGTERM while it waits
	mode_t runtime = 0700;  // the runtime folder's mode
};

void PrintTo(const Terminal &t, std::ostream *os)
{
	*os << t.name;
}

class HandOff : public ::testing::TestWithParam<Terminal> {};

// A first run double-clicked: in a session of its own, no terminal, its
// input the null device, TERM=linux as a session from a text console has
// it, on a display that lets it in, with SIGINT ignored and SIGUSR1
// blocked. x-terminal-emulator and xterm on its PATH are the stand-in of
// the case. There is at most one working run, and it works in the game's
// folder; the first run waits for one terminal at a time, and a short
// while for one that ended well; nothing is left in the runtime folder,
// which is used only when it is the player's with mode 0700; the terminal
// starts with no signal ignored or blocked.
TEST_P(HandOff, OneWorkingRun)
{
	const Terminal &k = GetParam();
	Game g;
	const string notes = g.root + "/notes", bin = g.root + "/bin";
	ASSERT_TRUE(mkdir(notes.c_str(), 0755) == 0 && mkdir(bin.c_str(), 0755) == 0 && Put(notes + "/input", answers) &&
	            chmod(g.runtime.c_str(), k.runtime) == 0)
		<< NOT_READY;
	for (const char *name : {"x-terminal-emulator", "xterm"}) {
		const string file = k.same ? notes + "/terminal" : notes + "/" + name;
		if (!k.same || string(name) == "x-terminal-emulator") {
			ASSERT_TRUE(Put(file, prologue + k.then) && chmod(file.c_str(), 0755) == 0) << NOT_READY;
		}
		ASSERT_EQ(symlink(file.c_str(), (bin + "/" + name).c_str()), 0) << NOT_READY;
	}
	// The display: an X server's socket, in the abstract namespace.
	std::unique_ptr<Server> x;
	string display;
	for (int n = 3000 + getpid() % 20000, tries = 0; tries < 1000; n++, tries++) {
		x = std::make_unique<Server>("@/tmp/.X11-unix/X" + std::to_string(n), Server::X);
		display = ":" + std::to_string(n);
		if (x->fd != -1)
			break;
	}
	ASSERT_NE(x->fd, -1) << NOT_READY "no free display number";
	const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	const string log = g.root + "/log";
	const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	const double t0 = Clock();
	const pid_t first = Spawn({"./screen-switcher"},
	                          {.env = {"PATH=" + bin, "XDG_RUNTIME_DIR=" + g.runtime, "NOTES=" + notes,
	                                   "DISPLAY=" + display, "WAYLAND_DISPLAY", "TERMINAL", "TERM=linux",
	                                   "XAUTHORITY=/nonexistent"},
	                           .dir = g.root + "/Switcher", .in = null, .out = out, .err = out,
	                           .session = true, .ignored = SIGINT, .blocked = SIGUSR1})
	                        .pid;
	close(null);
	close(out);
	ASSERT_GT(first, 0) << NOT_READY;
	if (k.stop) {
		// given is the stand-in's last note: past it, the kill of what is
		// left of the session can't cut it short.
		EXPECT_TRUE(WaitUntil("a terminal starts", 15, [&] { return !Slurp(notes + "/given").empty(); }, 0.05));
		kill(first, SIGTERM);
	}
	// It ends, or starts one terminal too many, which is seen at once
	// rather than after its bound; then it is killed.
	int st = -1;
	bool reaped = false;
	(void)WaitUntil("the first run ends", k.bound, [&] {
		reaped = reaped || waitpid(first, &st, WNOHANG) == first;
		const string started = Slurp(notes + "/started");
		return reaped || std::count(started.begin(), started.end(), '\n') > k.starts;
	}, 0.05);
	if (!reaped)
		st = Reap(first, 0);
	const double took = Clock() - t0;
	// A stand-in that runs the link is seen through: its runs end.
	const bool runs = k.then[0] == '(';
	if (runs) {
		EXPECT_TRUE(WaitUntil("the runs in the terminal end", 30,
		                      [&] { return !Slurp(notes + "/ran").empty(); }, 0.05));
	}
	kill(-first, SIGKILL);  // what is left of the session: stand-ins still at it
	ASSERT_NE(st, -1) << "the first run did not end within " << k.bound << " s, or started more terminals than "
	                  << k.starts << ": " << Slurp(notes + "/started") << "the log:\n" << Slurp(log);
	EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), k.status) << Slurp(log);
	const string started = Slurp(notes + "/started");
	EXPECT_EQ(static_cast<int>(std::count(started.begin(), started.end(), '\n')), k.starts)
		<< "terminals started, after " << took << " s";
	EXPECT_EQ(Files(g.runtime), std::vector<string>{}) << "left in the runtime folder";
	const string given = Slurp(notes + "/given");
	EXPECT_EQ(given.rfind((k.runtime == 0700 ? g.runtime : "/tmp") + "/screen-switcher.", 0), 0u) << given;
	struct stat left;
	EXPECT_NE(lstat(given.substr(0, given.rfind('/')).c_str(), &left), 0) << "the run's folder stayed: " << given;
	// The terminal's signals: none ignored (SIGINT is bit 2), none blocked.
	const string signals = Slurp(notes + "/signals");
	const size_t ign = signals.find("SigIgn:\t"), blk = signals.find("SigBlk:\t");
	ASSERT_TRUE(ign != string::npos && blk != string::npos) << signals;
	EXPECT_EQ(strtoull(signals.c_str() + ign + 8, nullptr, 16) & 2, 0u) << signals;
	EXPECT_EQ(strtoull(signals.c_str() + blk + 8, nullptr, 16), 0u) << signals;
	// At most one run in a terminal gets as far as its first screen, and
	// that one switches the game; any other says it could not open its
	// folder, or could not be started at all.
	int working = 0;
	for (const char *o : {"/out1", "/out2"}) {
		const string said = Slurp(notes + o);
		working += said.find(loading) != string::npos;
		EXPECT_TRUE(said.empty() || said.find(loading) == 0 || said.find(lost) == 0 ||
		            said.find("screen-switcher: not found") != string::npos)
			<< o << ":\n" << said;
	}
	EXPECT_EQ(working, k.works ? 1 : 0);
	EXPECT_EQ(g.Texture(), k.works ? "texture V" : "original");
}

const Terminal terminals[] = {
	{.name = "never_runs_the_link", .then = "exec sleep 300\n", .same = false, .starts = 1, .status = 1,
	 .bound = 150, .works = false},
	{.name = "runs_it_twice",
	 .then = "(\"$@\" <\"$n/input\" >\"$n/out1\" 2>&1) & (\"$@\" <\"$n/input\" >\"$n/out2\" 2>&1) & wait\n"
	         "echo done >\"$n/ran\"\n",
	 .same = false, .starts = 1, .status = 0, .bound = 30, .works = true},
	{.name = "runs_it_after_the_first_run_gave_up",
	 .then = "(i=0; while [ -e \"${1%/*}\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
	         " \"$@\" <\"$n/input\" >\"$n/out1\" 2>&1; echo done >\"$n/ran\") &\nexit 1\n",
	 .same = true, .starts = 1, .status = 1, .bound = 30, .works = false},
	// In a runtime folder that others may enter, which is not used.
	{.name = "exits_0_without_running_it", .then = "exit 0\n", .same = true, .starts = 1, .status = 1,
	 .bound = 30, .works = false, .runtime = 0755},
	{.name = "never_runs_it_and_the_first_run_is_stopped", .then = "exec sleep 300\n", .same = false,
	 .starts = 1, .status = 128 + SIGTERM, .bound = 20, .works = false, .stop = true},
};

INSTANTIATE_TEST_SUITE_P(Relaunch, HandOff, ::testing::ValuesIn(terminals),
                         [](const ::testing::TestParamInfo<Terminal> &i) { return string(i.param.name); });

} // namespace
