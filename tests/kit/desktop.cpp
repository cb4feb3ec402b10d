// A desktop of the test's own (desktop.h).
#include "desktop.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game.h"

using std::string;

Desktop::Desktop()
{
	std::string tmpl = Temp() + "/switcher-desktop.XXXXXX";
	if (!mkdtemp(tmpl.data()))
		return;
	home = tmpl;
	// A display that no X server has (it leaves a lock file) and no
	// socket names. Tests in parallel take turns to pick one, those of
	// every build (the mutants' run beside the sanitizers' tests), as X
	// keeps its locks in /tmp.
	// A turn is taken within a minute, else a display is picked without
	// one: the file is anyone's, and another user may hold it for good.
	const int turn = open("/tmp/screen-switcher-tests-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
	if (turn != -1 &&
	    !WaitUntil("a turn to pick a display", 60, [&] { return flock(turn, LOCK_EX | LOCK_NB) == 0; }, 0.05))
		fprintf(stderr, "no turn to pick a display within 60 s: picked without one\n");
	int number = 90;
	for (struct stat st; number < 190; number++)
		if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &st) != 0 &&
		    stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) != 0)
			break;
	display = ":" + std::to_string(number);
	dead = ":" + std::to_string(number + 100);  // never picked
	// -noreset: a server resets when its last client goes, and
	// refuses those that come meanwhile, as between two terminals.
	const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	server = Spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
	               {.in = null, .out = null, .err = null})
	             .pid;
	if (null != -1)
		close(null);
	const bool up = WaitUntil("Xvfb answers", 10, [&] {
		int st = -1;
		Shell("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1", &st);
		return st == 0;
	});
	if (turn != -1)
		close(turn);
	if (!up) {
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
Desktop::~Desktop()
{
	if (server > 0) {
		kill(server, SIGTERM);
		waitpid(server, nullptr, 0);
	}
	if (!home.empty() && system(("rm -rf " + home).c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", home.c_str());
}
string Desktop::In(const string &command) const
{
	string line = "env";
	for (const string &e : env)
		line += " '" + e + "'";
	return line + " " + command;
}
string Desktop::Window(const string &name, double seconds) const
{
	string id;
	(void)WaitUntil("a window named " + name, seconds, [&] {
		id = Shell(In("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
		id = id.substr(0, id.find('\n'));
		return !id.empty() && id.find_first_not_of("0123456789") == string::npos;
	});
	return !id.empty() && id.find_first_not_of("0123456789") == string::npos ? id : "";
}
double Desktop::Distance(const string &window, const string &file) const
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
