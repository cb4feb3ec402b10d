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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"

extern char **environ;

namespace {

using std::string;

const string pictures = "/Switcher/files/ZK7/Ostrivane/";

// An X server and a home of the test's own, with feh the default viewer.
struct Desktop {
	string home;
	string display;
	string dead;  // a display that no X server answers
	pid_t server = -1;
	std::vector<string> env;  // NAME=VALUE for a program on this desktop

	Desktop()
	{
		char tmpl[] = "/tmp/switcher-desktop.XXXXXX";
		if (!mkdtemp(tmpl))
			return;
		home = tmpl;
		// A display that no X server has (it leaves a lock file) and no
		// socket names. Tests in parallel take turns to pick one.
		const int turn = open(BUILD "/xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
		while (turn != -1 && flock(turn, LOCK_EX) == -1 && errno == EINTR)
			;
		int number = 90;
		for (struct stat st; number < 190; number++)
			if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) != 0 &&
			    stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) != 0)
				break;
		display = ":" + std::to_string(number);
		dead = ":" + std::to_string(number + 100);  // never picked
		if ((server = fork()) == 0) {
			const int null = open("/dev/null", O_RDWR);
			dup2(null, 0);
			dup2(null, 1);
			dup2(null, 2);
			// -noreset: a server resets when its last client goes, and
			// refuses those that come meanwhile, as between two terminals.
			execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
			       "tcp", "-noreset", nullptr);
			_exit(127);
		}
		int st = -1;
		for (int i = 0; i < 100 && st != 0; i++) {
			usleep(100000);
			Shell("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1", &st);
		}
		if (turn != -1)
			close(turn);
		if (st != 0) {
			display.clear();
			return;
		}
		for (const char *dir : {"config", "data", "cache", "runtime"})
			mkdir((home + "/" + dir).c_str(), 0700);
		env = {"HOME=" + home,
		       "XDG_CONFIG_HOME=" + home + "/config",
		       "XDG_DATA_HOME=" + home + "/data",
		       "XDG_CACHE_HOME=" + home + "/cache",
		       "XDG_RUNTIME_DIR=" + home + "/runtime",
		       "DISPLAY=" + display,
		       "WAYLAND_DISPLAY="};
		Shell(In("xdg-mime default feh.desktop image/jpeg 2>&1"));
	}
	~Desktop()
	{
		if (server > 0) {
			kill(server, SIGTERM);
			waitpid(server, nullptr, 0);
		}
		if (!home.empty() && system(("rm -rf " + home).c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", home.c_str());
	}
	// A command line run on this desktop.
	string In(const string &command) const
	{
		string line = "env";
		for (const string &e : env)
			line += " '" + e + "'";
		return line + " " + command;
	}
	// The first window whose name matches, once it shows; "" after seconds.
	string Window(const string &name, double seconds = 20) const
	{
		for (int i = 0; i < seconds * 10; i++) {
			string id = Shell(In("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
			id = id.substr(0, id.find('\n'));
			if (!id.empty() && id.find_first_not_of("0123456789") == string::npos)
				return id;
			usleep(100000);
		}
		return "";
	}
	// How far the window's picture is from the picture in file: ImageMagick's
	// normalized root mean square error, 0 for the same.
	double Distance(const string &window, const string &file) const
	{
		std::istringstream info(Shell(In("xwininfo -id " + window)));
		int x = -1, y = -1, w = -1, h = -1;
		for (string line; std::getline(info, line);) {
			sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
			sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
			sscanf(line.c_str(), " Width: %d", &w);
			sscanf(line.c_str(), " Height: %d", &h);
		}
		const string shot = home + "/shot.png";
		Shell(In("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
		         std::to_string(x) + "+" + std::to_string(y) + " +repage " + shot));
		const string said = Shell("compare -metric RMSE " + shot + " " + file + " null: 2>&1");
		const size_t open = said.find('(');
		return open == string::npos ? 1 : atof(said.c_str() + open + 1);
	}
};

// A game with the demo's textures and pictures: real JPEG pictures, each
// of its own colour with its name in large letters.
// It lies in the test's folder, or in a folder below it such as Steam
// gives a game, its name with spaces and all.
struct DemoGame : TempGame {
	string base;  // the folder that holds Autos and Switcher
	explicit DemoGame(const string &below = "") : TempGame(false), base(root + below)
	{
		EXPECT_EQ(system(("cp " DEMO "/Switcher/files/ZK7/Ostrivane/* " + root + pictures +
		                  " && cp " DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx " + root +
		                  "/Autos/ZK7_Ostrivane/Textures/")
		                         .c_str()),
		          0);
		// Any bytes in its name: no shell sees it.
		if (!below.empty()) {
			EXPECT_TRUE(Folders(base)) << NOT_READY << strerror(errno);
			for (const char *part : {"/Autos", "/Switcher"})
				EXPECT_EQ(rename((root + part).c_str(), (base + part).c_str()), 0) << NOT_READY << strerror(errno);
		}
	}
	string Texture() const
	{
		return Slurp(base + screen);
	}
};

class OnADesktop : public ::testing::Test {
protected:
	void SetUp() override
	{
		int st;
		Shell("for t in Xvfb xdotool xwininfo feh xdg-open xdg-mime import compare xterm; do "
		      "command -v $t >/dev/null || { echo $t; exit 1; }; done",
		      &st);
		if (st != 0)
			GTEST_SKIP() << "skipped here: needs Xvfb, xdotool, x11-utils, feh, xdg-utils, "
			                "ImageMagick and xterm (scripts/setup installs them)";
		ASSERT_FALSE(desktop.display.empty()) << NOT_READY "Xvfb did not start";
	}
	Desktop desktop;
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
// its input the null device and its output the log, on the desktop. The
// only folder on its PATH holds links to what the terminals table names
// (name, what it leads to), xterm if none; env adds or replaces NAME=VALUE
// pairs, and a pair with no = takes the name out. A wrapper such as nohup,
// if given, starts it.
pid_t Launch(const Desktop &desktop, const DemoGame &g, const std::vector<string> &env,
             const string &log, const string &wrapper = "",
             std::vector<std::pair<string, string>> terminals = {})
{
	const string bin = g.root + "/bin";
	if (terminals.empty())
		terminals = {{"xterm", Which("xterm")}};
	if (mkdir(bin.c_str(), 0755) != 0)
		return -1;
	for (const auto &[name, target] : terminals)
		if (symlink(target.c_str(), (bin + "/" + name).c_str()) != 0)
			return -1;
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT, 0644);
		if (setsid() == -1 || dup2(null, 0) == -1 || dup2(out, 1) == -1 || dup2(out, 2) == -1 ||
		    chdir((g.base + "/Switcher").c_str()) == -1)
			_exit(127);
		for (const string &e : desktop.env)
			putenv(strdup(e.c_str()));
		setenv("PATH", bin.c_str(), 1);
		unsetenv("TERMINAL");
		for (const string &e : env)
			if (e.find('=') == string::npos)
				unsetenv(e.c_str());
			else
				putenv(strdup(e.c_str()));
		if (!wrapper.empty())
			execl(wrapper.c_str(), wrapper.c_str(), getenv("SWITCHER_PROGRAM"), nullptr);
		execl(getenv("SWITCHER_PROGRAM"), getenv("SWITCHER_PROGRAM"), nullptr);
		_exit(127);
	}
	return pid;
}

// The process, other than the double-clicked one (first), that runs the
// program at path in folder: the run in the terminal; -1 if none does
// within 20 s. Told by what the files are, not by their paths.
pid_t Running(const string &path, const string &folder, pid_t first)
{
	struct stat program, place, exe, cwd;
	if (stat(path.c_str(), &program) != 0 || stat(folder.c_str(), &place) != 0)
		return -1;
	for (int i = 0; i < 200; i++) {
		for (const string &p : Files("/proc"))
			if (atoi(p.c_str()) != first && stat(("/proc/" + p + "/exe").c_str(), &exe) == 0 &&
			    stat(("/proc/" + p + "/cwd").c_str(), &cwd) == 0 && exe.st_ino == program.st_ino &&
			    exe.st_dev == program.st_dev && cwd.st_ino == place.st_ino && cwd.st_dev == place.st_dev)
				return atoi(p.c_str());
		usleep(100000);
	}
	return -1;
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

// Double-clicked in a file manager, which sets no terminal type, in a game
// that Steam keeps in a folder whose name has spaces, an apostrophe and an
// umlaut: the switcher comes up in a terminal window, in its own folder,
// takes its answers there, and the window closes when the run ends. Each
// terminal that desktops ship, reached the way its desktop sets it up,
// with only it within reach.
TEST_F(OnADesktop, DoubleClicked)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	const string xterm = Which("xterm");
	// Notes the words it was given, one a line, and hands them to xterm.
	const string standin = desktop.home + "/xdg-terminal-exec";
	ASSERT_TRUE(Put(standin, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/given\"\nexec xterm -e \"$@\"\n")) << NOT_READY;
	ASSERT_EQ(chmod(standin.c_str(), 0755), 0) << NOT_READY;
	const struct {
		const char *name;
		std::vector<std::pair<string, string>> bin;  // what is on PATH
		const char *type;  // in the window's class, which names the terminal
		std::vector<string> env;
		// Whether keys typed with xdotool reach it here. GTK 4 leaves its
		// window unmapped on a bare X server: there the test sees the
		// switcher run in its folder, and ends it.
		bool typed = true;
	} terminals[] = {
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
		{"xterm", {{"xterm", xterm}}, "xterm", {}},
		// The freedesktop way goes before every other.
		{"xdg-terminal-exec first", {{"xdg-terminal-exec", standin}, {"konsole", Which("konsole")}, {"xterm", xterm}},
		 "xterm", {}},
	};
	Bus bus(desktop);
	ASSERT_FALSE(bus.address.empty()) << NOT_READY "dbus-daemon did not start";
	for (const auto &t : terminals) {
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
		DemoGame g("/Steam Library/steamapps/common/Spiel's \u00fcber");
		const string log = g.root + "/log", self = g.base + "/Switcher/screen-switcher";
		// The switcher in its own folder, as a player has it.
		ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_PROGRAM")) + "' \"" + self + "\"").c_str()), 0) << NOT_READY;
		std::vector<string> env = {"TERM", "DBUS_SESSION_BUS_ADDRESS=" + bus.address,
		                           "LANG=C.UTF-8", "SWITCHER_PROGRAM=" + self};
		env.insert(env.end(), t.env.begin(), t.env.end());
		unlink((desktop.home + "/given").c_str());
		const pid_t pid = Launch(desktop, g, env, log, "", t.bin);
		ASSERT_NE(pid, -1);
		if (!t.typed) {
			// The switcher runs, from its own folder, in the terminal.
			const pid_t run = Running(self, g.base + "/Switcher", pid);
			ASSERT_GT(run, 0) << "the switcher did not start in its folder; the log:\n" << Slurp(log);
			kill(run, SIGTERM);
			Reap(pid, 10);
			continue;
		}
		const string window = desktop.Window(".", 30);
		ASSERT_FALSE(window.empty()) << "no terminal window came up; the log:\n" << Slurp(log);
		string type = Shell(desktop.In("xprop -id " + window + " WM_CLASS"));
		std::transform(type.begin(), type.end(), type.begin(), ::tolower);
		EXPECT_NE(type.find(t.type), string::npos) << type;
		EXPECT_GT(Running(self, g.base + "/Switcher", pid), 0) << "not in its own folder";
		usleep(1000000);  // at its first prompt before an answer is typed
		Shell(desktop.In("xdotool windowfocus --sync " + window));
		for (const char *answer : {"1", "2", "3", "n"}) {
			Shell(desktop.In(string("xdotool type --delay 20 ") + answer));
			Shell(desktop.In("xdotool key Return"));
		}
		for (int i = 0; i < 200 && !desktop.Window(".", 0.1).empty(); i++)
			usleep(100000);
		EXPECT_EQ(desktop.Window(".", 1), "") << "the window stayed";
		EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "V.ptx")) << "not switched to GTA V";
		// Some terminals hand the window to a server and end at once.
		Reap(pid, 10);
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
	}
}

// Started from a shell or a script with its input from the null device
// (nohup, a redirection), or double-clicked where the display does not
// answer: no window; the run goes on where it was started, its words go to
// the log, and its status (1: input ended at the first prompt) is the
// caller's to read.
TEST_F(OnADesktop, NoWindowUnasked)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	const string nohup = Shell("command -v nohup");
	const struct {
		const char *name;
		std::vector<string> env;
		string wrapper;
	} cases[] = {
		{"from a shell", {"TERM=xterm-256color"}, ""},
		{"under nohup", {"TERM=dumb"}, nohup.substr(0, nohup.find('\n'))},
		{"double-clicked, a display that does not answer", {"TERM", "DISPLAY=" + desktop.dead}, ""},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		DemoGame g;
		const string log = g.root + "/log";
		const pid_t pid = Launch(desktop, g, k.env, log, k.wrapper);
		ASSERT_NE(pid, -1);
		const int st = Reap(pid, 20);
		ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "status " << st << ", log:\n" << Slurp(log);
		EXPECT_EQ(Slurp(log).rfind("Loading Language Menu...", 0), 0u) << Slurp(log);
		EXPECT_EQ(g.Texture(), Slurp(DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx"));
	}
}

} // namespace
