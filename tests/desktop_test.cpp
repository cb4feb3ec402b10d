// What the player meets on a desktop: the picture of the design in a real
// window, and the switcher started with no terminal, as a file manager
// starts it. Each test has an X server of its own (Xvfb) and HOME and XDG
// folders of its own, in which feh is the viewer for JPEG pictures, so
// nothing on the machine changes. The program is $SWITCHER_PROGRAM, run
// through $SWITCHER_RUNNER where that is set (wine, for the Windows build).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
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
			execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
			       "tcp", nullptr);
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
struct DemoGame : TempGame {
	DemoGame() : TempGame(false)
	{
		EXPECT_EQ(system(("cp " DEMO "/Switcher/files/ZK7/Ostrivane/* " + root + pictures +
		                  " && cp " DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx " + root +
		                  "/Autos/ZK7_Ostrivane/Textures/")
		                         .c_str()),
		          0);
	}
	string Texture() const
	{
		return Slurp(root + "/Autos/ZK7_Ostrivane/Textures/Screen.ptx");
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
		ASSERT_FALSE(desktop.display.empty()) << "Xvfb did not start";
	}
	Desktop desktop;
};

// A yes to the picture question opens a window that shows the design's
// picture, which stays once the run has ended.
TEST_F(OnADesktop, ThePictureInAWindow)
{
	DemoGame g;
	Outcome o = Switch("1\n2\n5\ny\n", desktop.env, g.root + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_EQ(o.out.find("could not"), string::npos) << o.out;
	EXPECT_EQ(o.out.find("Can't recognize"), string::npos) << o.out;
	EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "DS.ptx")) << "not switched to DS";

	const string window = desktop.Window("DS.jpg");
	ASSERT_FALSE(window.empty()) << "no window shows DS.jpg";
	const double own = desktop.Distance(window, g.root + pictures + "DS.jpg");
	const double other = desktop.Distance(window, g.root + pictures + "UC.jpg");
	EXPECT_LT(own, 0.05) << "the window does not show DS.jpg";
	EXPECT_GT(other, 0.1) << "the pictures are too alike to tell apart";
	Shell(desktop.In("xdotool windowkill " + window));
}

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

// Starts the switcher as a file manager does, in a session of its own with
// its input the null device and its output the log, on the desktop, with
// xterm the only terminal on the path; env adds or replaces NAME=VALUE
// pairs, and a pair with no = takes the name out. A wrapper such as nohup,
// if given, starts it.
pid_t Launch(const Desktop &desktop, const DemoGame &g, const std::vector<string> &env,
             const string &log, const string &wrapper = "")
{
	const string bin = g.root + "/bin", xterm = Shell("command -v xterm");
	if (access(bin.c_str(), F_OK) != 0 && (mkdir(bin.c_str(), 0755) != 0 ||
	                                       symlink(xterm.substr(0, xterm.find('\n')).c_str(),
	                                               (bin + "/xterm").c_str()) != 0))
		return -1;
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT, 0644);
		if (setsid() == -1 || dup2(null, 0) == -1 || dup2(out, 1) == -1 || dup2(out, 2) == -1 ||
		    chdir((g.root + "/Switcher").c_str()) == -1)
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

// Waits up to seconds for pid to end: its wait status, or -1.
int Ended(pid_t pid, int seconds)
{
	int st = -1;
	for (int i = 0; i < seconds * 10; i++) {
		if (waitpid(pid, &st, WNOHANG) == pid)
			return st;
		usleep(100000);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	return -1;
}

// Double-clicked in a file manager, which sets no terminal type: the
// switcher comes up in a terminal window, in its own folder, takes its
// answers there, and the window closes when the run ends.
TEST_F(OnADesktop, DoubleClicked)
{
	if (getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "on Windows a console program always has a console";
	DemoGame g;
	const string log = g.root + "/log";
	const pid_t pid = Launch(desktop, g, {"TERM"}, log);
	ASSERT_NE(pid, -1);
	// A terminal window is named for the program it runs.
	const string program = strrchr(getenv("SWITCHER_PROGRAM"), '/') + 1;
	const string window = desktop.Window(program);
	ASSERT_FALSE(window.empty()) << "no terminal window came up; the log:\n" << Slurp(log);
	Shell(desktop.In("xdotool windowfocus --sync " + window));
	for (const char *answer : {"1", "2", "3", "n"}) {
		Shell(desktop.In(string("xdotool type --delay 20 ") + answer));
		Shell(desktop.In("xdotool key Return"));
	}
	const int st = Ended(pid, 30);
	EXPECT_TRUE(WIFEXITED(st)) << "the window stayed";
	EXPECT_EQ(desktop.Window(program, 1), "") << "the window stayed";
	EXPECT_TRUE(g.Texture() == Slurp(DEMO + pictures + "V.ptx")) << "not switched to GTA V";
	EXPECT_EQ(Slurp(log), "") << "the run wrote where no one sees it";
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
		const int st = Ended(pid, 20);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << "status " << st << ", log:\n" << Slurp(log);
		EXPECT_EQ(Slurp(log).rfind("Loading Language Menu...", 0), 0u) << Slurp(log);
		EXPECT_EQ(g.Texture(), Slurp(DEMO "/Autos/ZK7_Ostrivane/Textures/Screen.ptx"));
	}
}

} // namespace
