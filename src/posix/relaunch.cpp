// A double-click: a run started with no terminal, as a file manager starts
// it, starts the switcher again in a terminal window. Linux's own: macOS
// has Screen Switcher.command for that.
//
// No byte of the game's folder, of the environment or of a file reaches a
// terminal's command line: the terminal runs a link of a fixed name in a
// folder of the run's own (mode 0700), to the switcher that this run is,
// whatever its path, beside a link to the switcher's own folder and one
// that says when this run started. This run holds them for the run in the
// terminal, which takes its folder from there once it has proven the folder
// a live run's of the same program, removes the links, and so lets this one
// end. Relies on the terminals' own ways to run a command, and on /proc.
#include "switcher.h"

#ifdef __linux__
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "system.h"

extern char **environ;

namespace {

// The names of the links in the run's folder: the switcher, the folder it
// works in, and when the run that made them started.
const char program[] = "screen-switcher", home[] = "folder", started[] = "started";
const char *const links[] = {program, home, started};

// The terminals a double-click may find, and how each takes a command, as
// its own manual gives it; %p stands for the link to the switcher, a path
// of plain letters, so that even those that take a command as shell text
// or split it at spaces run just it.
struct Launcher {
	const char *name;    // as found on PATH, or where an alternative leads
	const char *run[4];  // the terminal, its options, the program
};
const Launcher launchers[] = {
	{.name = "xdg-terminal-exec", .run = {"xdg-terminal-exec", "%p"}},
	{.name = "konsole", .run = {"konsole", "-e", "%p"}},
	{.name = "gnome-terminal", .run = {"gnome-terminal", "--", "%p"}},
	{.name = "xfce4-terminal", .run = {"xfce4-terminal", "-x", "%p"}},
	{.name = "mate-terminal", .run = {"mate-terminal", "-x", "%p"}},
	{.name = "qterminal", .run = {"qterminal", "-e", "%p"}},
	{.name = "lxterminal", .run = {"lxterminal", "-e", "%p"}},
	{.name = "kgx", .run = {"kgx", "--", "%p"}},
	{.name = "xterm", .run = {"xterm", "-e", "%p"}},
};
// One the table doesn't know takes xterm's -e, as Debian asks of every
// x-terminal-emulator (its wrappers among them).
const Launcher unknown = {.name = "", .run = {"", "-e", "%p"}};

// The last part of a path.
std::string Base(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

// Where the terminal the player or the system names is: a name on PATH, or
// an absolute path; "" for none.
std::string Emulator(const char *named)
{
	if (!named || !*named)
		return "";
	if (!strchr(named, '/'))
		return Find(named);
	return named[0] == '/' && access(named, X_OK) == 0 ? named : "";
}

// Starts the terminal found at path (a name of the table, or what it leads
// to through links and alternatives), running the link at link, with every
// signal at its default and none blocked, whatever this run was started
// with: Ctrl+C works in the new window. Its process, or -1.
pid_t Open(const std::string &path, const std::string &link)
{
	char real[4096];
	const std::string target = realpath(path.c_str(), real) ? Base(real) : "";
	const Launcher *t = &unknown;
	for (const Launcher &k : launchers)
		if (target == k.name || (t == &unknown && Base(path) == k.name))
			t = &k;
	std::vector<std::string> words = {path};
	for (size_t i = 1; i < sizeof t->run / sizeof *t->run && t->run[i]; i++)
		words.push_back(strcmp(t->run[i], "%p") == 0 ? link : t->run[i]);
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	// In the root folder, not the game's, whose name some terminals can't
	// take for their window's folder (bytes that are no UTF-8, a path too
	// long), and so run nothing.
	posix_spawn_file_actions_t fa;
	posix_spawnattr_t attr;
	sigset_t all, none;
	pid_t pid = -1;
	if (posix_spawn_file_actions_init(&fa) != 0)
		return -1;
	if (posix_spawnattr_init(&attr) != 0) {
		posix_spawn_file_actions_destroy(&fa);
		return -1;
	}
	// Linux's standard signals, 1 to 31; the C library keeps those after
	// them for its threads.
	sigemptyset(&all);
	sigemptyset(&none);
	for (int sig = 1; sig < 32; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
			(void)sigaddset(&all, sig);  // each a valid signal
	if (posix_spawn_file_actions_addchdir_np(&fa, "/") != 0 || posix_spawnattr_setsigdefault(&attr, &all) != 0 ||
	    posix_spawnattr_setsigmask(&attr, &none) != 0 ||
	    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0 ||
	    posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ) != 0)
		pid = -1;
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	return pid;
}

// Milliseconds on the steady clock.
long long Ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// How long a terminal may take to run the link: a minute, as a cold desktop
// starts its terminal slowly; but once its first process has ended well,
// having handed the window to a server of the terminal's or run nothing,
// a few seconds more.
const int slow = 60000, handed = 10000;

// The stop signal that came while this run waits for its terminal; 0 for
// none.
volatile sig_atomic_t stopped;

void Stopped(int sig)
{
	stopped = sig;
}

// What became of a terminal started.
enum Became {
	TAKEN,    // the run in it took over the folder
	FAILED,   // it failed, or ended and ran nothing in time
	RUNNING,  // it still runs, and has run nothing in time
	STOPPED,  // a stop signal came meanwhile
};

// Waits for the run in the terminal at pid to take over the folder at dir,
// for the terminal to fail, or for its time to end.
Became Taken(const std::string &dir, pid_t pid)
{
	for (long long end = Ms() + slow;;) {
		struct stat st;
		int status;
		if (stopped)
			return STOPPED;
		if (lstat(dir.c_str(), &st) == -1 && errno == ENOENT)
			return TAKEN;
		const pid_t r = pid > 0 ? waitpid(pid, &status, WNOHANG) : 0;
		if (pid > 0 && r == pid) {
			pid = 0;  // a terminal's first process may hand over and end
			if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
				return FAILED;
			end = std::min(end, Ms() + handed);
		} else if (r == -1 && errno != EINTR) {
			pid = 0;  // not this run's child: nothing to wait for
		}
		if (Ms() >= end)
			return pid > 0 ? RUNNING : FAILED;
		struct timespec t = {0, 10000000};
		nanosleep(&t, nullptr);
	}
}

// Whether dir is a runtime folder as the freedesktop rules ask: the
// player's own, mode 0700; and its path plain letters.
bool Runtime(const char *dir)
{
	const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-";
	struct stat st;
	return dir && dir[0] == '/' && strspn(dir, plain) == strlen(dir) && strlen(dir) < 256 && lstat(dir, &st) == 0 &&
	       S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
}

// Where the run's folders are made: the player's runtime folder where it
// is one; else /tmp.
std::string Place()
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	return Runtime(runtime) ? runtime : "/tmp";
}

// A folder of the run's own, mode 0700, for the links; "" if none can be
// made.
std::string Own()
{
	std::string dir = Place() + "/screen-switcher.XXXXXX";
	return mkdtemp(&dir[0]) ? dir : "";
}

// When the process pid started, in clock ticks since boot, as a string; ""
// if it is gone. Told apart from any process that takes its number later.
std::string Began(const std::string &pid)
{
	char stat[1024];
	const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
	const ssize_t n = fd == -1 ? -1 : read(fd, stat, sizeof stat - 1);
	if (fd != -1)
		close(fd);
	if (n <= 0)
		return "";
	stat[n] = '\0';
	// After the name in parentheses, which may hold anything: the state,
	// then 18 numbers, then the start.
	const char *at = strrchr(stat, ')');
	for (int field = 2; at && field < 22; field++)
		at = strchr(at + 1, ' ');
	return at ? std::string(at + 1, strcspn(at + 1, " ")) : "";
}

// Removes the run's folder at dir: its links, by their names, never what
// they lead to, and never anything else.
void Remove(const std::string &dir)
{
	const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd == -1)
		return;  // gone already, or not a folder of the run's
	for (const char *name : links) {
		struct stat st;
		// What is not there, or no link, is left as it is.
		if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
			(void)unlinkat(fd, name, 0);
	}
	close(fd);
	(void)rmdir(dir.c_str());  // not empty: something not the run's is in it
}

// What a link in the folder at fd leads to; "" for none, or no link.
std::string Link(int fd, const char *name)
{
	char to[256];
	const ssize_t n = readlinkat(fd, name, to, sizeof to);
	return n > 0 && n < static_cast<ssize_t>(sizeof to) ? std::string(to, n) : "";
}

// Whether the folder at fd is a double-click's own, made by a live run of
// this very program: the folder the player's alone, and in it links only,
// the switcher's to a process running the same file as this run, that
// started when the folder says and holds the folder that the other link
// leads to.
bool Proven(int fd)
{
	struct stat st, self, made;
	if (fstat(fd, &st) == -1 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 07777) != 0700)
		return false;
	for (const char *name : links)
		if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == -1 || !S_ISLNK(st.st_mode))
			return false;
	const std::string exe = Link(fd, program), folder = Link(fd, home);
	const size_t digits = exe.size() > 10 ? strspn(exe.c_str() + 6, "0123456789") : 0;
	const std::string pid = exe.substr(6, digits);
	return digits > 0 && exe == "/proc/" + pid + "/exe" && folder.rfind("/proc/" + pid + "/fd/", 0) == 0 &&
	       Link(fd, started) == Began(pid) && stat(exe.c_str(), &made) == 0 &&
	       stat("/proc/self/exe", &self) == 0 && made.st_dev == self.st_dev && made.st_ino == self.st_ino;
}

// What the run in a terminal says when the folder it was started from is
// no longer a double-click's own: in both languages, as none is chosen yet.
const struct {
	const char *what;  // what could not be done
	const char *gone;  // why, where the run that made the folder is gone
	const char *sys;   // before the system's words for why
	const char *help;  // what to do
} lost[] = {
	{.what = "ERROR! The switcher's folder could not be opened.",
	 .gone = "The switcher that opened this window has ended, or another window took over.",
	 .sys = "",
	 .help = "Nothing was changed: run the switcher again to switch the design."},
	{.what = "FEHLER! Der Ordner des Switchers konnte nicht geoeffnet werden.",
	 .gone = "Der Switcher, der dieses Fenster geoeffnet hat, ist beendet, oder ein anderes "
	         "Fenster hat uebernommen.",
	 .sys = "Das System meldet: ",
	 .help = "Nichts wurde geaendert: starten Sie den Switcher erneut, um das Design zu wechseln."},
};

// Says that the run can't enter its folder, for the reason err (0: the
// folder is not, or no longer, a double-click's own) at path, waits for a
// key, and ends the run: nothing is changed.
[[noreturn]] void Lost(const std::string &path, int err)
{
	for (const auto &l : lost) {
		printf("%s\n", l.what);
		if (err)
			printf("%s: %s%s\n", path.c_str(), l.sys, strerror(err));
		else
			printf("%s\n", l.gone);
		printf("%s\n", l.help);
	}
	fputs("Press any key to continue. / Druecken Sie eine beliebige Taste.", stdout);
	Key();
	Quit(1);
}

// If this run was started from the links of a double-click's folder (its
// first word is the link to the switcher there), works in the folder the
// other link leads to, and removes the links: the run that made them ends.
// A run started by a link of a folder there that is not, or no longer,
// such a folder says so and ends. Any other is an ordinary run.
bool Relaunched()
{
	char cmdline[4096];
	const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
	const ssize_t n = fd == -1 ? -1 : read(fd, cmdline, sizeof cmdline - 1);
	if (fd != -1)
		close(fd);
	if (n <= 0)
		return false;
	cmdline[n] = '\0';
	const std::string self = cmdline, dir = self.substr(0, self.rfind('/')),
	                  parent = dir.substr(0, dir.rfind('/'));
	struct stat st;
	// Directly in a place where runs make their folders: the player's
	// runtime folder, or, as a terminal's server may not have the
	// environment of the run that started it, the one the system makes
	// for the player, or /tmp.
	const std::string system = "/run/user/" + std::to_string(getuid());
	if (Base(self) != program || Base(dir).rfind("screen-switcher.", 0) != 0 ||
	    (parent != Place() && parent != "/tmp" && (parent != system || !Runtime(system.c_str()))))
		return false;
	// A program of its own there, not a link: a player's copy, an
	// ordinary run.
	if (lstat(self.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
		return false;
	const int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (at == -1 || !Proven(at))
		Lost(dir, 0);
	const int folder = openat(at, home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	const int err = folder == -1 || fchdir(folder) == -1 ? errno : 0;
	// The folder taken is the live run's, not a later process's of its
	// number; and only one run takes it: the one that removes its link.
	struct stat link;
	if (!err && (!Proven(at) || fstatat(at, program, &link, AT_SYMLINK_NOFOLLOW) == -1 ||
	             !S_ISLNK(link.st_mode) || unlinkat(at, program, 0) == -1))
		Lost(dir, 0);
	if (folder != -1)
		close(folder);
	close(at);
	Remove(dir);  // the run that made it ends
	if (err)
		Lost(dir + "/" + home, err);
	return true;
}

} // namespace

void Start()
{
	struct stat in, null;

	if (Relaunched())
		return;
	// Started from a file manager: nothing to read from but the null
	// device, nothing on screen, and no terminal of its own at all, which
	// a run from a shell, a script or nohup has. Input from a file or a
	// pipe, output to a terminal, a run from a shell or a script are
	// someone's choice, and its status is theirs to read. A window needs a
	// desktop.
	const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (tty != -1) {
		close(tty);
		return;
	}
	if (isatty(STDOUT_FILENO) || !Desktop())
		return;
	if (fstat(STDIN_FILENO, &in) == 0
	        ? !S_ISCHR(in.st_mode) || stat("/dev/null", &null) == -1 || in.st_rdev != null.st_rdev
	        : errno != EBADF)
		return;
	// This run's own folder is that of its program, as a double-click
	// means; where its path is too long to be read, the folder it was
	// started in. Both are held open here, whatever their paths.
	char self[4096];
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	std::string folder = n > 0 ? std::string(self, n) : ".";
	folder = n > 0 ? folder.substr(0, folder.rfind('/')) : folder;
	const int held = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	const std::string pid = std::to_string(getpid()), began = Began(pid),
	                  dir = held == -1 || began.empty() ? "" : Own();
	if (dir.empty()) {
		if (held != -1)
			close(held);
		return;  // no window: the run goes on, and ends with its input
	}
	// A stop while this run waits for its terminal removes the folder
	// first, so that no terminal runs a link to a process that took this
	// one's number.
	Kept kept;
	CatchStops(Stopped, 0, kept, true);
	const std::string link = dir + "/" + program;
	if (symlink(began.c_str(), (dir + "/" + started).c_str()) == 0 &&
	    symlink(("/proc/" + pid + "/fd/" + std::to_string(held)).c_str(), (dir + "/" + home).c_str()) == 0 &&
	    symlink(("/proc/" + pid + "/exe").c_str(), link.c_str()) == 0) {
		// The freedesktop answer to "run this in the player's terminal"
		// first, then the player's choice, the system's, and the
		// desktops' own; one at a time, and each program once, whatever
		// names lead to it.
		const char *const tried[] = {"xdg-terminal-exec", getenv("TERMINAL"), "x-terminal-emulator",
		                             "konsole", "gnome-terminal", "xfce4-terminal", "mate-terminal",
		                             "qterminal", "lxterminal", "kgx", "xterm"};
		std::vector<std::string> seen;
		for (const char *name : tried) {
			const std::string path = Emulator(name);
			char real[4096];
			const std::string same = path.empty() ? "" : realpath(path.c_str(), real) ? real : path;
			if (same.empty() || std::find(seen.begin(), seen.end(), same) != seen.end())
				continue;
			seen.push_back(same);
			const pid_t terminal = Open(path, link);
			const Became b = terminal == -1 ? FAILED : Taken(dir, terminal);
			if (b == TAKEN)
				Quit(0);  // the run goes on in the terminal
			if (b != FAILED)
				break;  // stopped, or one still at it: no second window
		}
	}
	// No terminal at all: the run goes on, and ends with its input.
	Remove(dir);
	RestoreStops(kept);
	if (stopped)
		raise(stopped);
	close(held);
}

#else

void Start()
{
	// macOS: Screen Switcher.command opens Terminal for a double-click.
}

#endif
