// What the player meets on a desktop: the picture of the design in a real
// window, and the switcher started with no terminal, as a file manager
// starts it. Each test has an X server of its own (Xvfb) and HOME and XDG
// folders of its own, in which feh is the viewer for JPEG pictures, so
// nothing on the machine changes. The program is $SWITCHER_PROGRAM, run
// through $SWITCHER_RUNNER where that is set (wine, for the Windows build).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop.h"
#include "game.h"
#include "run.h"

extern char **environ;

namespace {

using std::string;

const string pictures = "/Switcher/files/ZK7/Ostrivane/";


// A game with the demo's textures and pictures: real JPEG pictures, each
// of its own colour with its name in large letters. It lies in the test's
// folder, or in a folder below it such as Steam gives a game, its name with
// spaces and all, or any bytes, and as long as any: the game's folder is
// held open, and reached through that.
struct DemoGame : TempGame {
	string base;      // the folder that holds Autos and Switcher
	int folder = -1;  // that folder, open
	explicit DemoGame(const string &below = "") : TempGame(false), base(root + below)
	{
		EXPECT_EQ(system(("cp " DEMO "/Switcher/files/ZK7/Ostrivane/* " + root + pictures +
		                  " && cp " DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx " + root +
		                  "/Autos/ZK7_Ostrivane/Textures/")
		                         .c_str()),
		          0)
			<< NOT_READY;
		folder = Folders(base);
		EXPECT_NE(folder, -1) << NOT_READY << strerror(errno);
		for (const char *part : {"Autos", "Switcher"})
			EXPECT_TRUE(below.empty() ||
			            renameat(AT_FDCWD, (root + "/" + part).c_str(), folder, part) == 0)
				<< NOT_READY << strerror(errno);
	}
	~DemoGame()
	{
		if (folder != -1)
			close(folder);
	}
	// A file of the game by its path from the game's folder.
	string Read(const string &name) const
	{
		string data;
		const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
		char buf[65536];
		for (ssize_t n; fd != -1 && (n = read(fd, buf, sizeof buf)) > 0;)
			data.append(buf, n);
		if (fd != -1)
			close(fd);
		return data;
	}
	string Texture() const
	{
		return Read(screen.substr(1));
	}
	// Puts a copy of the program at from into the switcher's folder, as a
	// player has it there, runnable.
	bool Place(const string &from, const string &name = "screen-switcher") const
	{
		const string program = Slurp(from);
		const int fd = openat(folder, ("Switcher/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
		const bool done = fd != -1 && !program.empty() &&
		                  write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size());
		if (fd != -1)
			close(fd);
		return done;
	}
	// The device and inode of the switcher's folder, and of the program in
	// it: what a process's /proc entries lead to.
	std::pair<struct stat, struct stat> Ids() const
	{
		struct stat dir = {}, program = {};
		fstatat(folder, "Switcher", &dir, 0);
		fstatat(folder, "Switcher/screen-switcher", &program, 0);
		return {dir, program};
	}
};


// A yes to the picture question opens a window that shows the design's
// picture, which stays once the run has ended: in a game folder of plain
// letters, and in one whose name a shell or Windows' command interpreter
// would read as a variable or a second command.
struct Folder {
	const char *name;
	const char *below;  // the folder below the test's own that holds the game
};

void PrintTo(const Folder &f, std::ostream *os)
{
	*os << f.name;
}

class Picture : public OnADesktop, public ::testing::WithParamInterface<Folder> {};

TEST_P(Picture, InAWindow)
{
	DemoGame g(GetParam().below);
	Outcome o = Switch("1\n2\n5\ny\n", desktop.env, g.base + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_EQ(o.out.find("could not"), string::npos) << o.out;
	EXPECT_EQ(o.out.find("Can't recognize"), string::npos) << o.out;
	EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "DS.ptx")) << "not switched to DS";

	const string window = desktop.Window("DS.jpg");
	ASSERT_FALSE(window.empty()) << "no window shows DS.jpg";
	// The game's pictures are the demo's, whose path no shell misreads.
	const double own = desktop.Distance(window, DEMO + pictures + "DS.jpg");
	const double other = desktop.Distance(window, DEMO + pictures + "UC.jpg");
	EXPECT_LT(own, 0.05) << "the window does not show DS.jpg";
	EXPECT_GT(other, 0.1) << "the pictures are too alike to tell apart";
	Shell(desktop.In("xdotool windowkill " + window));
}

const Folder folders[] = {
	{.name = "plain", .below = ""},
	{.name = "percent_bang_ampersand", .below = "/%PATH% !x! & 'more'"},
};

INSTANTIATE_TEST_SUITE_P(OnADesktop, Picture, ::testing::ValuesIn(folders),
                         [](const ::testing::TestParamInfo<Folder> &i) { return string(i.param.name); });

// Natively, a picture that can't be shown is said so, with what to do.
TEST_F(OnADesktop, NoDesktopNoViewer)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "Wine's winebrowser hands the picture on and says nothing of it";
	DemoGame g;
	const string unseen = "files/ZK7/Ostrivane/DS.jpg: No desktop to show it on\n"
	                      "Open the file named above by hand on a desktop.\n";
	struct {
		const char *name;
		std::vector<string> env;
		string said;
	} cases[] = {
		{"no desktop", {"DISPLAY=", "WAYLAND_DISPLAY="}, unseen},
		// No X server answers at the display named, and no compositor at
		// the Wayland socket named.
		{"no server behind DISPLAY", {"DISPLAY=" + desktop.dead}, unseen},
		{"WAYLAND_DISPLAY alone, no compositor", {"DISPLAY=", "WAYLAND_DISPLAY=wayland-9"},
		 unseen},
		// No application is known for any type of file.
		{"no viewer", {"XDG_DATA_DIRS=" + desktop.home + "/nothing"},
		 "files/ZK7/Ostrivane/DS.jpg: No program to open it\n"
		 "Install an image viewer, or open the file named above by hand.\n"},
		{"no xdg-open", {"PATH=" + desktop.home + "/nothing"},
		 "files/ZK7/Ostrivane/DS.jpg: No xdg-open to open it\n"
		 "Install xdg-utils, or open the file named above by hand.\n"},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		std::vector<string> env = desktop.env;
		env.insert(env.end(), k.env.begin(), k.env.end());
		Outcome o = Switch("1\n2\n5\ny\n", env, g.root + "/Switcher");
		EXPECT_EQ(o.status, 0) << o.out;
		EXPECT_NE(o.out.find("ERROR! The picture could not be opened.\n" + k.said +
		                     "Press any key to continue."),
		          string::npos)
			<< o.out;
	}
	EXPECT_EQ(desktop.Window("DS.jpg", 1), "");
}

// Where a command is on this machine's PATH, "" if nowhere.
string Which(const string &command)
{
	const string found = Shell("command -v " + command);
	return found.substr(0, found.find('\n'));
}

// Starts the switcher as a file manager does, in a session of its own with
// its input the null device and its output the log, on the desktop, in the
// game's switcher folder: the copy placed there (DemoGame::Place), or the
// program under test where none is. The only folder on its PATH holds links
// to what the terminals table names (name, what it leads to), xterm if
// none; env adds or replaces NAME=VALUE pairs, and a pair with no = takes
// the name out. A wrapper such as nohup, if given, starts it; a terminal
// tty, if given, is its controlling terminal, as a shell's is; args follow
// the program.
pid_t Launch(const Desktop &desktop, const DemoGame &g, const std::vector<string> &env,
             const string &log, const string &wrapper = "",
             std::vector<std::pair<string, string>> terminals = {}, int tty = -1,
             const std::vector<string> &args = {})
{
	const string bin = g.root + "/bin";
	if (terminals.empty())
		terminals = {{"xterm", Which("xterm")}};
	if (mkdir(bin.c_str(), 0755) != 0 && errno != EEXIST)
		return -1;
	for (const auto &[name, target] : terminals)
		if (symlink(target.c_str(), (bin + "/" + name).c_str()) != 0 && errno != EEXIST)
			return -1;
	struct stat placed;
	const string program = fstatat(g.folder, "Switcher/screen-switcher", &placed, 0) == 0
	                           ? "./screen-switcher"
	                           : getenv("SWITCHER_PROGRAM");
	std::vector<string> all = desktop.env;
	all.insert(all.end(), {"PATH=" + bin, "TERMINAL"});
	all.insert(all.end(), env.begin(), env.end());
	const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	const int here = openat(g.folder, "Switcher", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	std::vector<string> argv = {program};
	argv.insert(argv.end(), args.begin(), args.end());
	if (!wrapper.empty())
		argv.insert(argv.begin(), wrapper);
	const pid_t pid = null == -1 || out == -1 || here == -1
	                      ? -1
	                      : Spawn(argv, {.env = all, .dirfd = here, .in = null, .out = out, .err = out,
	                                     .session = true, .tty = tty})
	                            .pid;
	for (int fd : {null, out, here})
		if (fd != -1)
			close(fd);
	return pid;
}

// The process, other than the double-clicked one (first), that runs the
// game's switcher in its folder: the run in the terminal; -1 if none does
// within 20 s. Told by what the files are, not by their paths, which may
// be too long to read.
pid_t Running(const DemoGame &g, pid_t first)
{
	const auto [place, program] = g.Ids();
	struct stat exe, cwd;
	pid_t found = -1;
	(void)WaitUntil("the switcher runs in its folder", 20, [&] {
		for (const string &p : Files("/proc"))
			if (atoi(p.c_str()) != first && stat(("/proc/" + p + "/exe").c_str(), &exe) == 0 &&
			    stat(("/proc/" + p + "/cwd").c_str(), &cwd) == 0 && exe.st_ino == program.st_ino &&
			    exe.st_dev == program.st_dev && cwd.st_ino == place.st_ino && cwd.st_dev == place.st_dev)
				found = atoi(p.c_str());
		return found != -1;
	});
	return found;
}

// Whether a process of the group is still running (a zombie has ended).
bool Alive(pid_t group)
{
	for (const string &p : Files("/proc")) {
		char state = 0;
		int pgrp = -1;
		FILE *f = fopen(("/proc/" + p + "/stat").c_str(), "re");
		if (!f)
			continue;
		// The name may hold spaces and parentheses: the fields follow its last ')'.
		char line[1024];
		const char *after = fgets(line, sizeof line, f) ? strrchr(line, ')') : nullptr;
		fclose(f);
		if (after && sscanf(after, ") %c %*d %d", &state, &pgrp) == 2 && pgrp == group && state != 'Z')
			return true;
	}
	return false;
}

// A session bus of the desktop's own, which GNOME's terminals need. The
// servers it starts have its environment: the desktop, and a UTF-8 locale,
// which gnome-terminal's server wants, as desktops have.
struct Bus {
	string address;
	pid_t pid = -1;
	explicit Bus(const Desktop &desktop)
	{
		std::istringstream said(Shell(desktop.In(
			"LANG=C.UTF-8 dbus-daemon --session --fork --print-address=1 --print-pid=1")));
		said >> address >> pid;
	}
	~Bus()
	{
		if (pid > 0)
			kill(pid, SIGTERM);
	}
};

// Types the answers into the terminal window, each with Enter.
void Answer(const Desktop &desktop, const string &window, const std::vector<string> &answers)
{
	Shell(desktop.In("xdotool windowfocus --sync " + window));
	for (const string &answer : answers) {
		Shell(desktop.In("xdotool type --delay 20 " + answer));
		Shell(desktop.In("xdotool key Return"));
	}
}

// A terminal a double-click may find: what is on PATH for it, and how the
// test knows and reaches it.
struct Emulator {
	const char *name;
	std::vector<std::pair<string, string>> bin;  // what is on PATH, by name
	const char *type;  // in the window's class, which names the terminal
	std::vector<string> env;
	// Whether keys typed with xdotool reach it here. GTK 4 shows its
	// window on a bare X server late, seconds after the run has started,
	// if at all: there the test sees the switcher run in its folder, and
	// ends it and the terminal.
	bool typed = true;
};

// Every terminal that desktops ship, reached the way its desktop sets it
// up, with only it within reach; a stand-in xdg-terminal-exec, which notes
// what it was given; and a terminal no table knows, that runs what follows
// -e as shell text, as terminator does. The stand-ins lie in home.
std::vector<Emulator> Emulators(const string &home)
{
	const string xterm = Which("xterm");
	return {
		{"KDE's Konsole", {{"konsole", Which("konsole")}}, "konsole", {}},
		{"GNOME Terminal", {{"gnome-terminal", Which("gnome-terminal")}}, "gnome-terminal", {}},
		{"Xfce's terminal", {{"xfce4-terminal", Which("xfce4-terminal")}}, "xfce4-terminal", {}},
		{"Xfce's terminal as Debian's x-terminal-emulator, through its wrapper",
		 {{"x-terminal-emulator", Which("xfce4-terminal.wrapper")},
		  {"xfce4-terminal", Which("xfce4-terminal")}},
		 "xfce4-terminal", {}},
		{"Xfce's terminal as $TERMINAL", {{"xfce4-terminal", Which("xfce4-terminal")}, {"xterm", xterm}},
		 "xfce4-terminal", {"TERMINAL=xfce4-terminal"}},
		{"MATE's terminal", {{"mate-terminal", Which("mate-terminal")}}, "mate-terminal", {}},
		{"LXQt's qterminal", {{"qterminal", Which("qterminal")}}, "qterminal", {}},
		{"LXDE's lxterminal", {{"lxterminal", Which("lxterminal")}}, "lxterminal", {}},
		{"GNOME Console", {{"kgx", Which("kgx")}}, "kgx", {}, false},
		// A session started from a text console (startx, sway from tty1)
		// gives every program its TERM=linux.
		{"xterm, TERM=linux in the session", {{"xterm", xterm}}, "xterm", {"TERM=linux"}},
		// The freedesktop way goes before every other.
		{"xdg-terminal-exec first",
		 {{"xdg-terminal-exec", home + "/xdg-terminal-exec"}, {"konsole", Which("konsole")}, {"xterm", xterm}},
		 "xterm", {}},
		{"a terminal that runs -e as shell text, as $TERMINAL",
		 {{"shellterm", home + "/shellterm"}, {"xterm", xterm}}, "xterm", {"TERMINAL=shellterm"}},
	};
}

// Puts the stand-in terminals in home.
bool StandIns(const string &home)
{
	return Put(home + "/xdg-terminal-exec",
	           "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/given\"\nexec xterm -e \"$@\"\n") &&
	       chmod((home + "/xdg-terminal-exec").c_str(), 0755) == 0 &&
	       Put(home + "/shellterm", "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec xterm -e /bin/sh -c \"$*\"\n") &&
	       chmod((home + "/shellterm").c_str(), 0755) == 0;
}

// A game folder as players name them: a Steam library's, with spaces, an
// apostrophe and an umlaut; one whose name a shell would run; one with a
// line break and bytes that are no UTF-8; one more than 4 KiB deep.
struct Named {
	const char *name;
	string below;
};

void PrintTo(const Named &n, std::ostream *os)
{
	*os << n.name;
}

const Named names[] = {
	{"steam", "/Steam Library/steamapps/common/Spiel's \u00fcber"},
	{"shell_text", "/$(cd;touch pwned1) `cd;touch pwned2`; cd; touch pwned3 \"q\" 'q' | touch pwned4"},
	{"line_break_and_not_utf8", "/two\nlines \xff\xfe\xc3("},
	{"over_4_KiB", [] {
		 string deep;
		 for (int i = 0; i < 20; i++)
			 deep += "/" + string(250, static_cast<char>('a' + i));
		 return deep;
	 }()},
};

class DoubleClick : public OnADesktop, public ::testing::WithParamInterface<Named> {};

// Double-clicked in a file manager, which sets no terminal type, in a game
// folder of any name: the switcher comes up in a terminal window, in its
// own folder, takes its answers there, and the window closes (but GNOME
// Console's). No word of the folder's name reaches a terminal, and nothing
// it names runs.
TEST_P(DoubleClick, InEveryTerminal)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	ASSERT_TRUE(StandIns(desktop.home)) << NOT_READY;
	Bus bus(desktop);
	ASSERT_FALSE(bus.address.empty()) << NOT_READY "dbus-daemon did not start";
	for (const Emulator &t : Emulators(desktop.home)) {
		SCOPED_TRACE(t.name);
		bool missing = false;
		for (const auto &b : t.bin)
			missing = missing || b.second.empty();
		// Not a skip of the whole test, which would hide the other rows:
		// scripts/test names the terminals missing here, and CI has all.
		if (missing) {
			if (getenv("CI"))
				ADD_FAILURE() << t.name << " is not installed, and CI runs every row";
			else
				printf("not run here: %s is not installed (scripts/setup installs it)\n", t.name);
			continue;
		}
		DemoGame g(GetParam().below);
		const string log = g.root + "/log";
		ASSERT_TRUE(g.Place(getenv("SWITCHER_PROGRAM"))) << NOT_READY;
		std::vector<string> env = {"TERM", "DBUS_SESSION_BUS_ADDRESS=" + bus.address, "LANG=C.UTF-8"};
		env.insert(env.end(), t.env.begin(), t.env.end());
		unlink((desktop.home + "/given").c_str());
		const pid_t pid = Launch(desktop, g, env, log, "", t.bin);
		ASSERT_NE(pid, -1) << NOT_READY;
		if (!t.typed) {
			// The switcher runs, from its own folder, in the terminal.
			const pid_t run = Running(g, pid);
			ASSERT_GT(run, 0) << "the switcher did not start in its folder; the log:\n" << Slurp(log);
			// The first run quits once the run in the terminal has taken
			// over; unreaped, its number still names the terminal's group.
			siginfo_t quit = {};
			EXPECT_TRUE(WaitUntil("the first run quits", 10, [&] {
				return waitid(P_PID, pid, &quit, WEXITED | WNOHANG | WNOWAIT) == 0 && quit.si_pid == pid;
			}));
			kill(run, SIGTERM);
			// The terminal stays open, and may show its window only now,
			// taking the keys typed into the next row's: it ends here.
			kill(-pid, SIGKILL);
			EXPECT_TRUE(WaitUntil("the terminal ends", 10, [&] { return !Alive(pid); }));
			EXPECT_EQ(Reap(pid, 10), 0) << "the first run's status";
		} else {
			const string window = desktop.Window(".", 30);
			ASSERT_FALSE(window.empty()) << "no terminal window came up; the log:\n" << Slurp(log);
			string type = Shell(desktop.In("xprop -id " + window + " WM_CLASS"));
			std::transform(type.begin(), type.end(), type.begin(), ::tolower);
			EXPECT_NE(type.find(t.type), string::npos) << type;
			// Keys typed from now on wait in its terminal for its prompts.
			ASSERT_GT(Running(g, pid), 0) << "not in its own folder";
			Answer(desktop, window, {"1", "2", "3", "n"});
			EXPECT_TRUE(WaitUntil("the window closes", 20, [&] { return desktop.Window(".", 0).empty(); }));
			EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "V.ptx")) << "not switched to GTA V";
			// Some terminals hand the window to a server and end at once.
			EXPECT_EQ(Reap(pid, 10), 0) << "the first run's status";
		}
		// The terminal is given a link of the run's own, in a folder of
		// its own, and nothing of the game's path.
		if (t.bin[0].first == "xdg-terminal-exec") {
			const string given = Slurp(desktop.home + "/given");
			EXPECT_EQ(given.rfind(desktop.home + "/runtime/screen-switcher.", 0), 0u) << given;
			EXPECT_TRUE(given.size() > 16 && given.compare(given.size() - 17, 17, "/screen-switcher\n") == 0)
				<< given;
		}
		for (const string &f : Files(desktop.home + "/runtime"))
			EXPECT_NE(f.rfind("screen-switcher.", 0), 0u)
				<< "the run's folder stayed, with " << Files(desktop.home + "/runtime/" + f).size() << " files";
		for (const string &f : Files(desktop.home))
			EXPECT_NE(f.rfind("pwned", 0), 0u) << "the folder's name ran as a command";
	}
}

INSTANTIATE_TEST_SUITE_P(OnADesktop, DoubleClick, ::testing::ValuesIn(names),
                         [](const ::testing::TestParamInfo<Named> &i) { return string(i.param.name); });

// PATH names the folder the run works in (an empty entry, ., or a folder
// named from it), or TERMINAL a program there, and a downloaded game's
// folder holds programs named as the terminals are, and xdg-open: none of
// them runs, only the terminal found in a folder named from the root.
TEST_F(OnADesktop, NoProgramOfTheGamesFolder)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	// By its absolute path: the run's PATH, which it hands on, holds only
	// the test's links to the terminals.
	const string planted = "#!/bin/sh\n/usr/bin/touch \"$HOME/planted-${0##*/}\"\nexit 1\n";
	const struct {
		const char *path;  // BIN: the folder of the test's links to the terminals
		const char *terminal;
	} cases[] = {{"BIN:", ""}, {".:BIN", ""}, {"bin:BIN", ""}, {"BIN", "./xterm"}};
	for (const auto &[path, terminal] : cases) {
		SCOPED_TRACE(string(path) + " " + terminal);
		DemoGame g;
		const string log = g.root + "/log";
		ASSERT_TRUE(g.Place(getenv("SWITCHER_PROGRAM"))) << NOT_READY;
		ASSERT_EQ(mkdirat(g.folder, "Switcher/bin", 0755), 0) << NOT_READY;
		for (const char *name : {"xdg-terminal-exec", "x-terminal-emulator", "xterm", "xdg-open"})
			for (const char *in : {"/Switcher/", "/Switcher/bin/"}) {
				ASSERT_TRUE(Put(g.base + in + name, planted)) << NOT_READY;
				ASSERT_EQ(chmod((g.base + in + name).c_str(), 0755), 0) << NOT_READY;
			}
		string entries = path;
		entries.replace(entries.find("BIN"), 3, g.root + "/bin");
		const pid_t pid = Launch(desktop, g, {"TERM", "PATH=" + entries, string("TERMINAL=") + terminal}, log, "");
		ASSERT_NE(pid, -1) << NOT_READY;
		const string window = desktop.Window(".", 30);
		ASSERT_FALSE(window.empty()) << "no terminal window came up; the log:\n" << Slurp(log);
		ASSERT_GT(Running(g, pid), 0) << "not in its own folder";
		// A yes to the picture: no xdg-open where it may be looked for, and
		// a key for the words that say so.
		Answer(desktop, window, {"1", "2", "3", "y", "k"});
		EXPECT_TRUE(WaitUntil("the window closes", 20, [&] { return desktop.Window(".", 0).empty(); }));
		EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "V.ptx")) << "not switched to GTA V";
		Reap(pid, 10);
		for (const string &f : Files(desktop.home))
			EXPECT_NE(f.rfind("planted-", 0), 0u) << f << " ran";
	}
}

// Two games double-clicked one after the other, both windows open in one
// terminal that keeps one process for all its windows (Xfce's, as
// LXTerminal and GNOME Console do): each run switches its own game.
TEST_F(OnADesktop, TwoGamesOneTerminal)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	const string xfce = Which("xfce4-terminal");
	if (xfce.empty()) {
		ASSERT_EQ(getenv("CI"), nullptr) << "xfce4-terminal is not installed, and CI runs every test";
		GTEST_SKIP() << "skipped here: needs xfce4-terminal (scripts/setup installs it)";
	}
	Bus bus(desktop);
	ASSERT_FALSE(bus.address.empty()) << NOT_READY "dbus-daemon did not start";
	DemoGame a("/Game A"), b("/Game B");
	std::vector<string> windows;
	std::vector<pid_t> pids;
	for (const DemoGame *g : {&a, &b}) {
		ASSERT_TRUE(g->Place(getenv("SWITCHER_PROGRAM"))) << NOT_READY;
		pids.push_back(Launch(desktop, *g, {"TERM", "DBUS_SESSION_BUS_ADDRESS=" + bus.address, "LANG=C.UTF-8"},
		                      g->root + "/log", "", {{"xfce4-terminal", xfce}}));
		ASSERT_NE(pids.back(), -1) << NOT_READY;
		ASSERT_GT(Running(*g, pids.back()), 0) << "not in its own folder:\n" << Slurp(g->root + "/log");
		// Its window: the one that was not there before.
		string window;
		ASSERT_TRUE(WaitUntil("a new window", 30, [&] {
			std::istringstream ids(Shell(desktop.In("xdotool search --onlyvisible --name . 2>/dev/null")));
			for (string id; std::getline(ids, id);)
				if (std::find(windows.begin(), windows.end(), id) == windows.end())
					window = id;
			return !window.empty();
		}));
		windows.push_back(window);
	}
	Answer(desktop, windows[1], {"1", "2", "2", "n"});
	Answer(desktop, windows[0], {"1", "2", "3", "n"});
	(void)WaitUntil("the windows close", 20, [&] { return desktop.Window(".", 0.1).empty(); });
	EXPECT_TRUE(a.Texture() == Slurp(DEMO + pictures + "V.ptx")) << "game A not switched to GTA V";
	EXPECT_TRUE(b.Texture() == Slurp(DEMO + pictures + "IV.ptx")) << "game B not switched to GTA IV";
	for (pid_t pid : pids)
		Reap(pid, 10);
}

// Started from a shell or a script with its input from the null device
// (nohup, a redirection), whatever TERM says, or double-clicked where the
// display does not answer: no window; the run goes on where it was
// started, its words go to the log, and its status (1: input ended at the
// first prompt) is the caller's to read.
TEST_F(OnADesktop, NoWindowUnasked)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	const string nohup = Shell("command -v nohup");
	const struct {
		const char *name;
		std::vector<string> env;
		string wrapper;
		bool tty;  // whether it has a controlling terminal, as a shell's commands have
	} cases[] = {
		{"from a shell", {"TERM=xterm-256color"}, "", true},
		{"under nohup", {"TERM=dumb"}, nohup.substr(0, nohup.find('\n')), true},
		{"from a shell with no TERM", {"TERM"}, "", true},
		{"double-clicked, a display that does not answer", {"TERM", "DISPLAY=" + desktop.dead}, "", false},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		DemoGame g;
		const string log = g.root + "/log";
		int master = -1, slave = -1;
		ASSERT_TRUE(!k.tty || openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) << NOT_READY;
		const pid_t pid = Launch(desktop, g, k.env, log, k.wrapper, {}, slave);
		if (slave != -1)
			close(slave);
		ASSERT_NE(pid, -1);
		const int st = Reap(pid, 20);
		if (master != -1)
			close(master);  // the shell's terminal stays while the run lasts
		ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "status " << st << ", log:\n" << Slurp(log);
		EXPECT_EQ(Slurp(log).rfind("Loading Language Menu...", 0), 0u) << Slurp(log);
		EXPECT_EQ(g.Texture(), Slurp(DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx"));
	}
}

// A launch option's run, started as a launcher starts a game (no
// terminal, no TERM, a desktop that answers), switches on its own and
// opens no terminal window.
TEST_F(OnADesktop, NoWindowForALaunch)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	DemoGame g;
	const string log = g.root + "/log";
	ASSERT_TRUE(g.Place(getenv("SWITCHER_PROGRAM"))) << NOT_READY;
	const pid_t pid = Launch(desktop, g, {"TERM"}, log, "", {}, -1, {"--design", "HP2", "--lang", "en"});
	ASSERT_NE(pid, -1) << NOT_READY;
	const int st = Reap(pid, 20);
	EXPECT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
	EXPECT_EQ(Slurp(log), "Design in place: HP2 - NFS HP Police Style.\n");
	EXPECT_EQ(desktop.Window(".", 2), "") << "a window came up";
	EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "HP2.ptx")) << "not switched to HP2";
}

} // namespace
