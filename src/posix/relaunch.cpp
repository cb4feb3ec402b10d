// A double-click: a run started with no terminal, as a file manager starts
// it, starts the switcher again in a terminal window. Linux's own: macOS
// has Screen Switcher.command for that.
//
// No byte of the game's folder, of the environment or of a file reaches a
// terminal's command line: the terminal runs a link of a fixed name in a
// folder of the run's own (mode 0700), to the switcher that this run is,
// whatever its path, beside a link to the switcher's own folder. This run
// holds both for the run in the terminal, which takes its folder from there,
// removes them, and so lets this one end. Relies on the terminals' own ways
// to run a command, and on /proc.
#include "switcher.h"

#ifdef __linux__
#include <cerrno>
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

// The names of the two links in the run's folder: the switcher, and the
// folder it works in.
const char program[] = "screen-switcher", home[] = "folder";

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
// to through links and alternatives), running the link at link; its
// process, or -1.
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
	pid_t pid = -1;
	if (posix_spawn_file_actions_init(&fa) != 0)
		return -1;
	if (posix_spawn_file_actions_addchdir_np(&fa, "/") != 0 ||
	    posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0)
		pid = -1;
	posix_spawn_file_actions_destroy(&fa);
	return pid;
}

// Whether the run in the terminal has taken over the folder at dir, or
// the terminal at pid has failed: waits for one or the other, a minute at
// most (a cold desktop starts its terminal slowly).
bool Taken(const std::string &dir, pid_t pid)
{
	for (int i = 0; i < 6000; i++) {
		struct stat st;
		int status;
		if (lstat(dir.c_str(), &st) == -1)
			return true;
		if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
			pid = 0;  // a terminal's first process may hand over and end
			if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
				return false;
		}
		struct timespec t = {0, 10000000};
		nanosleep(&t, nullptr);
	}
	return false;
}

// A folder of the run's own, mode 0700, for the links: in the player's
// runtime folder where its name is plain letters, else in /tmp. "" if none
// can be made.
std::string Own()
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-";
	std::string dir = runtime && runtime[0] == '/' && strspn(runtime, plain) == strlen(runtime) &&
	                          strlen(runtime) < 256
	                      ? runtime
	                      : "/tmp";
	dir += "/screen-switcher.XXXXXX";
	return mkdtemp(&dir[0]) ? dir : "";
}

// Removes the run's folder at dir and its links.
void Remove(const std::string &dir)
{
	(void)unlink((dir + "/" + program).c_str());  // what is not there is gone
	(void)unlink((dir + "/" + home).c_str());
	(void)rmdir(dir.c_str());
}

// If this run was started from the links of a double-click's folder (its
// first word is the link to the switcher there), works in the folder the
// other link leads to, and removes both: the run that made them ends.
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
	const std::string self = cmdline, dir = self.substr(0, self.rfind('/'));
	struct stat st;
	if (Base(self) != program || Base(dir).rfind("screen-switcher.", 0) != 0 ||
	    lstat(dir.c_str(), &st) == -1 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
	    (st.st_mode & 077))
		return false;
	const int folder = open((dir + "/" + home).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folder == -1 || fchdir(folder) == -1)
		fprintf(stderr, "screen-switcher: %s/%s: %s\n", dir.c_str(), home, strerror(errno));
	if (folder != -1)
		close(folder);
	Remove(dir);
	return true;
}

} // namespace

void Start()
{
	struct stat in, null;

	if (Relaunched())
		return;
	// Started from a file manager: nothing to read from but the null
	// device, nothing on screen, and no terminal type, which every terminal
	// sets for the shells in it. Input from a file or a pipe, output to a
	// terminal, a run from a shell or a script are someone's choice, and
	// its status is theirs to read. A window needs a desktop.
	const char *term = getenv("TERM");
	if ((term && *term) || isatty(STDOUT_FILENO) || !Desktop())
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
	const std::string dir = Own();
	if (held == -1 || dir.empty())
		return;  // no window: the run goes on, and ends with its input
	const std::string pid = std::to_string(getpid()), link = dir + "/" + program;
	if (symlink(("/proc/" + pid + "/exe").c_str(), link.c_str()) == 0 &&
	    symlink(("/proc/" + pid + "/fd/" + std::to_string(held)).c_str(), (dir + "/" + home).c_str()) == 0) {
		// The freedesktop answer to "run this in the player's terminal"
		// first, then the player's choice, the system's, and the
		// desktops' own.
		const char *const tried[] = {"xdg-terminal-exec", getenv("TERMINAL"), "x-terminal-emulator",
		                             "konsole", "gnome-terminal", "xfce4-terminal", "mate-terminal",
		                             "qterminal", "lxterminal", "kgx", "xterm"};
		for (const char *name : tried) {
			const std::string path = Emulator(name);
			const pid_t terminal = path.empty() ? -1 : Open(path, link);
			if (terminal != -1 && Taken(dir, terminal))
				Quit(0);  // the run goes on in the terminal
		}
	}
	// No terminal at all: the run goes on, and ends with its input.
	Remove(dir);
	close(held);
}

#else

void Start()
{
	// macOS: Screen Switcher.command opens Terminal for a double-click.
}

#endif
