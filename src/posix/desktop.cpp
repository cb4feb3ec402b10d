// The desktop: the picture handed to the desktop's opener, and a run
// started with no terminal (a double-click) moved into a terminal window.
// Relies on a display server answering at the socket its variable names,
// on xdg-open (open on macOS), and on the terminals' own ways to run a
// command.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "switcher.h"
#include "system.h"

extern char **environ;

namespace {

// The desktop's opener. macOS's, the one part of this file that only macOS
// runs, has never run in the tests, which run on Linux: it stays a name.
#ifdef __APPLE__
const char opener[] = "open";
#else
const char opener[] = "xdg-open";
#endif

#ifndef __APPLE__
// Whether a server listens at the socket address a: a display that answers.
bool Listens(const struct sockaddr *a, socklen_t size)
{
	const int fd = socket(a->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	int err = 0;
	socklen_t n = sizeof err;

	if (fd == -1)
		return false;
	bool on = connect(fd, a, size) == 0;
	if (!on && errno == EINPROGRESS) {
		struct pollfd p = {.fd = fd, .events = POLLOUT, .revents = 0};
		on = poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 &&
		     err == 0;
	}
	close(fd);
	return on;
}

// Whether a server listens at the local socket path; in Linux's abstract
// namespace if abstract.
bool Local(const std::string &path, bool abstract)
{
	struct sockaddr_un a = {};

	a.sun_family = AF_UNIX;
	if (path.size() + abstract >= sizeof a.sun_path)
		return false;
	memcpy(a.sun_path + abstract, path.data(), path.size());
	return Listens(reinterpret_cast<struct sockaddr *>(&a),
	               static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + abstract +
	                                      path.size()));
}

// Whether the X server that display names ([host]:number[.screen]) answers:
// on this machine at its local socket, elsewhere at its TCP port.
bool X(const char *display)
{
	const char *colon = strrchr(display, ':');
	if (!colon || colon[1] < '0' || colon[1] > '9')
		return false;
	const std::string number(colon + 1, strspn(colon + 1, "0123456789"));
	std::string host(display, colon);
	if (host.compare(0, 4, "tcp/") == 0)
		host.erase(0, 4);
	if (host.empty() || host == "unix") {
		const std::string path = "/tmp/.X11-unix/X" + number;
		return Local(path, true) || Local(path, false);
	}
	if (host[0] == '/')  // a socket's path, as some systems set it
		return Local(host + ":" + number, false);
	const std::string port = std::to_string(6000 + atoi(number.c_str()));
	struct addrinfo hints = {}, *list;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_NUMERICSERV;
	if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
		return false;
	bool on = false;
	for (const struct addrinfo *a = list; a && !on; a = a->ai_next)
		on = Listens(a->ai_addr, a->ai_addrlen);
	freeaddrinfo(list);
	return on;
}

// Whether the Wayland compositor that display names answers at its socket.
bool Wayland(const char *display)
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	if (*display == '/')
		return Local(display, false);
	return runtime && *runtime && Local(std::string(runtime) + "/" + display, false);
}

// Whether the run has a desktop to show a window on: a display named in
// the environment whose server answers.
bool Desktop()
{
	const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
	return (wayland && *wayland && Wayland(wayland)) || (x && *x && X(x));
}
#endif

// Starts the opener on the picture in a session of its own and with no
// share of this terminal, so that the viewer outlives the run and writes
// nothing on its screen.
int Spawn(std::string &picture, pid_t &pid)
{
	posix_spawn_file_actions_t fa;
	posix_spawnattr_t attr;
	int err;

	if ((err = posix_spawn_file_actions_init(&fa)) != 0)
		return err;
	if ((err = posix_spawnattr_init(&attr)) != 0) {
		posix_spawn_file_actions_destroy(&fa);
		return err;
	}
	for (int fd = 0; fd <= 2 && !err; fd++)
		err = posix_spawn_file_actions_addopen(&fa, fd, "/dev/null",
		                                       fd ? O_WRONLY : O_RDONLY, 0);
#ifdef POSIX_SPAWN_SETSID
	if (!err)
		err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
#endif
	char *argv[] = {const_cast<char *>(opener), &picture[0], nullptr};
	if (!err)
		err = posix_spawnp(&pid, opener, &fa, &attr, argv, environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	return err;
}

// Whether the opener found a program for the picture. It says so at once
// when it finds none; once it has started a viewer it may wait until the
// viewer closes. Two seconds tell the two apart.
bool Opened(pid_t pid)
{
	for (int i = 0; i < 100; i++) {
		struct timespec t = {0, 20000000};
		int st;
		pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			return WIFEXITED(st) && WEXITSTATUS(st) == 0;
		if (r == -1 && errno != EINTR)
			return true;  // not ours to watch: nothing says it failed
		nanosleep(&t, nullptr);
	}
	return true;  // still at it, and left to it: init reaps it later
}

#ifdef __linux__
// The terminals a double-click may find, and how each takes a command, as
// its own manual gives it. In what is run, %p stands for the switcher's
// full path, %d for its folder and %n for "./" and its name, once a word at
// most: a terminal that
// takes the program as a word of its own gets the path, whatever letters
// it holds; one that splits a string at spaces gets the folder as an
// option of its own, and the name alone.
struct Terminal {
	const char *name;    // as found on PATH, or where an alternative leads
	const char *run[6];  // the terminal, its options, the program
};
const Terminal terminals[] = {
	{.name = "xdg-terminal-exec", .run = {"xdg-terminal-exec", "%p"}},
	{.name = "konsole", .run = {"konsole", "-e", "%p"}},
	{.name = "gnome-terminal", .run = {"gnome-terminal", "--", "%p"}},
	{.name = "xfce4-terminal", .run = {"xfce4-terminal", "-x", "%p"}},
	{.name = "mate-terminal", .run = {"mate-terminal", "-x", "%p"}},
	{.name = "qterminal", .run = {"qterminal", "-w", "%d", "-e", "%n"}},
	{.name = "lxterminal", .run = {"lxterminal", "--working-directory=%d", "-e", "%n"}},
	{.name = "kgx", .run = {"kgx", "--", "%p"}},
	{.name = "xterm", .run = {"xterm", "-e", "%p"}},
	// Debian's wrappers, where x-terminal-emulator may lead, pass a lone
	// word after -e on as a string, split at spaces: the terminal itself
	// is run instead.
	{.name = "gnome-terminal.wrapper", .run = {"gnome-terminal", "--", "%p"}},
	{.name = "xfce4-terminal.wrapper", .run = {"xfce4-terminal", "-x", "%p"}},
	{.name = "mate-terminal.wrapper", .run = {"mate-terminal", "-x", "%p"}},
};
// One the table doesn't know takes xterm's -e, as Debian asks of every
// x-terminal-emulator.
const Terminal unknown = {.name = "", .run = {"", "-e", "%p"}};

// Where program is found on PATH (or program, if it is a path), "" if
// nowhere.
std::string Find(const std::string &program)
{
	if (program.find('/') != std::string::npos)
		return access(program.c_str(), X_OK) == 0 ? program : "";
	const char *path = getenv("PATH");
	const std::string dirs = path ? path : "/usr/bin:/bin";
	for (size_t at = 0;; at++) {
		const size_t end = std::min(dirs.find(':', at), dirs.size());
		const std::string dir = dirs.substr(at, end - at), file = (dir.empty() ? "." : dir) + "/" + program;
		if (access(file.c_str(), X_OK) == 0)
			return file;
		if ((at = end) == dirs.size())
			return "";
	}
}

// The last part of a path.
std::string Base(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

// Runs the switcher at self in the terminal that name finds: the one it
// leads to, through links and alternatives, if the table knows it. Returns
// only if there is none, or it can't be run.
void Relaunch(const char *name, const std::string &self)
{
	const std::string found = Find(name);
	char real[4096];
	if (found.empty() || !realpath(found.c_str(), real))
		return;
	const Terminal *t = &unknown;
	for (const Terminal &k : terminals)
		if (Base(real) == k.name || (t == &unknown && Base(name) == k.name))
			t = &k;
	// The terminal found, unless the table runs another in its place.
	const std::string program = !*t->run[0] || Base(real) == t->run[0] ? found : t->run[0];
	const std::string folder = self.substr(0, self.rfind('/')), named = "./" + Base(self);
	std::vector<std::string> words = {program};
	for (size_t i = 1; i < sizeof t->run / sizeof *t->run && t->run[i]; i++) {
		std::string w = t->run[i];
		const size_t at = w.find('%');
		if (at != std::string::npos && at + 1 < w.size())
			w.replace(at, 2, w[at + 1] == 'p' ? self : w[at + 1] == 'd' ? folder : named);
		words.push_back(w);
	}
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
}
#endif

} // namespace

void Console()
{
#ifdef __linux__
	// Set in the run started in a terminal window, to the folder the
	// first one was started in.
	static const char mark[] = "SCREEN_SWITCHER_FOLDER";
	struct stat in, null;
	char self[4096], here[4096];

	if (const char *folder = getenv(mark)) {
		// A terminal may start its command elsewhere: the paths of the
		// run are relative to the folder the player started it in.
		if (chdir(folder) == -1)
			fprintf(stderr, "screen-switcher: %s: %s\n", folder, strerror(errno));
		unsetenv(mark);
		return;
	}
	// Started from a file manager: nothing to read from but the null
	// device, nothing on screen, and no terminal type, which every terminal
	// sets for the shells in it. Input from a file or a pipe, output to a
	// terminal, a run from a shell or a script are someone's choice, and
	// its status is theirs to read. A window needs a display that answers.
	const char *term = getenv("TERM");
	if ((term && *term) || isatty(STDOUT_FILENO) || !Desktop())
		return;
	if (fstat(STDIN_FILENO, &in) == 0
	        ? !S_ISCHR(in.st_mode) || stat("/dev/null", &null) == -1 || in.st_rdev != null.st_rdev
	        : errno != EBADF)
		return;
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0 || !getcwd(here, sizeof here) || setenv(mark, here, 1) == -1)
		return;
	self[n] = '\0';
	// The freedesktop answer to "run this in the player's terminal" first,
	// then the player's choice, the system's, and the desktops' own.
	const char *const tried[] = {"xdg-terminal-exec", getenv("TERMINAL"), "x-terminal-emulator",
	                             "konsole", "gnome-terminal", "xfce4-terminal", "mate-terminal",
	                             "qterminal", "lxterminal", "kgx", "xterm"};
	for (const char *name : tried)
		if (name && *name)
			Relaunch(name, self);  // returns only if it could not start that one
	// No terminal at all: the run goes on, and ends with its input.
	unsetenv(mark);
#endif
}

int Show(const char *line, std::string &bad)
{
	std::string path;
	struct stat st;
	int err;

	fflush(stdout);
	if (!Quoted(line, &path, 1)) {
		bad = line;
		return EINVAL;
	}
	std::string picture = Path(path);
	if (stat(picture.c_str(), &st) == -1) {
		bad = picture;
		return errno;
	}

	bad = picture;
#ifndef __APPLE__
	// Without a desktop that answers there is no window to show it in: the
	// opener would look for one and fail after a while.
	if (!Desktop())
		return NODESKTOP;
#endif
	pid_t pid;
	if ((err = Spawn(picture, pid)) != 0)
		return err == ENOENT ? NOOPENER : err;
	return Opened(pid) ? 0 : ENOEXEC;
}
