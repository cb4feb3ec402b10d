// The platform on POSIX systems. There is no Windows command interpreter
// here, so its command lines are carried out by the program: the terminal
// is cleared with escape codes, the copy line is done with a temporary file
// and a rename, the preview line is handed to the desktop's opener.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include "switcher.h"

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

// The signals that end a run from the keyboard or the session.
const int stops[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The terminal's mode before the key wait, and the mode it waits in.
struct termios saved, raw;

void Restore(int sig)
{
	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	signal(sig, SIG_DFL);
	raise(sig);
}

// Ctrl+Z during the key wait: the shell gets its terminal back in line
// mode, and once the run is continued the wait takes its own mode again.
void Suspend(int)
{
	const int e = errno;
	struct sigaction dfl = {}, self = {};
	sigset_t tstp;

	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	dfl.sa_handler = SIG_DFL;
	sigaction(SIGTSTP, &dfl, &self);
	sigemptyset(&tstp);
	sigaddset(&tstp, SIGTSTP);
	sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
	raise(SIGTSTP);  // stops here until fg
	sigprocmask(SIG_BLOCK, &tstp, nullptr);
	sigaction(SIGTSTP, &self, nullptr);
	tcsetattr(STDIN_FILENO, TCSANOW, &raw);
	errno = e;
}

// The path as this system writes it.
std::string Path(std::string path)
{
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
	return path;
}

// A stop signal caught while a copy runs. The copy sees it at its next
// step, removes its file, and the run then ends by the signal. One that
// comes once the new texture is in place waits until the run has said so.
volatile sig_atomic_t stop;
struct sigaction unstopped[sizeof stops / sizeof *stops];
bool caught;

void Caught(int sig)
{
	stop = sig;
}

// Catches the stop signals, but for those the run was started to ignore.
// While the copy runs a read or write returns early (no SA_RESTART); once
// it is done, restart lets the words that say so reach the screen whole.
void Catch(int flags)
{
	struct sigaction sa = {};

	sa.sa_handler = Caught;
	sa.sa_flags = flags;
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++) {
		if (!caught && sigaction(stops[i], nullptr, &unstopped[i]) == -1)
			unstopped[i].sa_handler = SIG_IGN;  // not to be touched
		if (unstopped[i].sa_handler != SIG_IGN)
			sigaction(stops[i], &sa, nullptr);
	}
	caught = true;
}

// Gives the stop signals back, and ends the run by the one caught.
void Uncatch()
{
	if (!caught)
		return;
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		if (unstopped[i].sa_handler != SIG_IGN)
			sigaction(stops[i], &unstopped[i], nullptr);
	caught = false;
	if (stop)
		raise(stop);
}

enum Side { FROM, FOLDER, TO };

// Moves every byte of in to out, in the kernel where it can, a step at a
// time: a stop is seen between two steps, within a fraction of a second
// even on a slow disk. EINTR once a stop was caught.
int Pour(int in, int out)
{
	static char buf[1 << 17];
	ssize_t n;
#ifdef __linux__
	// Each way moves from in's offset to out's, so one may take over from
	// another at any point.
	enum { RANGE, SEND, PLAIN } way = RANGE;
	const size_t step = 4 << 20;
#endif

	for (;;) {
		if (stop)
			return EINTR;
#ifdef __linux__
		if (way == RANGE)
			n = copy_file_range(in, nullptr, out, nullptr, step, 0);
		else if (way == SEND)
			n = sendfile(out, in, nullptr, step);
		else
#endif
		{
			n = read(in, buf, sizeof buf);
			for (ssize_t off = 0, w; n > 0 && off < n; off += w)
				while ((w = write(out, buf + off, n - off)) == -1)
					if (errno != EINTR)
						return errno;
					else if (stop)
						return EINTR;
		}
		if (n == 0)
			return 0;
		if (n > 0 || errno == EINTR)
			continue;
#ifdef __linux__
		// This pair of files is not for the way tried: take the next.
		if (way == RANGE && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
		                     errno == EOPNOTSUPP)) {
			way = SEND;
			continue;
		}
		if (way == SEND && (errno == EINVAL || errno == ENOSYS)) {
			way = PLAIN;
			continue;
		}
#endif
		return errno;
	}
}

// The start of the hidden names of the new files for the texture name:
// ".Screen.ptx.screen-switcher-", which no player or other program uses.
std::string Prefix(const std::string &name)
{
	return "." + name + ".screen-switcher-";
}

// Whether a file's name in the texture's folder is one that a run gave
// its new file: the prefix, then mkstemp's six letters or digits (Temp),
// or a process number and a count (Name).
bool Ours(const char *file, const std::string &prefix)
{
	static const char tail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
	if (strncmp(file, prefix.c_str(), prefix.size()) != 0)
		return false;
	const char *rest = file + prefix.size();
	const size_t n = strlen(rest);
	return n >= 3 && n <= 24 && strspn(rest, tail) == n;
}

// Locks fd, a new file for the texture, for as long as it is open, so that
// no other run takes it for a leftover (Sweep). Where the file system has
// no locks, no run gets one, and none removes the file.
void Lock(int fd)
{
	while (flock(fd, LOCK_EX) == -1 && errno == EINTR)
		;
}

// Removes the files that runs killed while they copied left in folder, by
// their names, which only this program gives; never one that another run is
// still writing: its writer holds its lock.
void Sweep(const std::string &folder, const std::string &name)
{
	const std::string prefix = Prefix(name);
	DIR *d = opendir(folder.c_str());

	if (!d)
		return;  // the copy finds the folder's fault itself
	while (const struct dirent *e = readdir(d)) {
		if (!Ours(e->d_name, prefix))
			continue;
		const std::string path = folder + "/" + e->d_name;
		struct stat a, b;
		if (lstat(path.c_str(), &a) == -1 || !S_ISREG(a.st_mode))
			continue;
		int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
		if (fd == -1)
			continue;
		// Still the file looked at, no one writes it, and it still has
		// that name: a writer renames its file only while it holds it.
		if (fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
		    flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &a) == 0 &&
		    a.st_dev == b.st_dev && a.st_ino == b.st_ino)
			(void)unlink(path.c_str());  // one left is only room taken
		close(fd);
	}
	closedir(d);
}

// Opens a new file for the texture name in folder, locked. On Linux it has
// no name until Name gives it one, so a run killed while it copies leaves
// nothing behind; elsewhere it is a hidden file named in tmp, which the
// next run removes if this one is killed.
int Temp(const std::string &folder, const std::string &name, std::string &tmp)
{
	struct stat a, b;
	int fd;

#ifdef O_TMPFILE
	fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
	if (fd != -1)
		Lock(fd);
	if (fd != -1 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
		return fd;
	// The file system has no unnamed files.
#endif
	for (int i = 0; i < 100; i++) {
		tmp = folder + "/" + Prefix(name) + "XXXXXX";
		if ((fd = mkstemp(&tmp[0])) == -1)
			break;
		Lock(fd);
		if (fstat(fd, &a) == 0 && lstat(tmp.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
		    a.st_ino == b.st_ino)
			return fd;
		// Another run took it for a leftover in the moment before the
		// lock: make another.
		close(fd);
		errno = EEXIST;
	}
	tmp.clear();
	return -1;
}

// Gives the unnamed file fd a hidden name in folder, to rename it over the
// texture.
int Name(int fd, const std::string &folder, const std::string &name, std::string &tmp)
{
	char self[32];

	snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
	for (int i = 0; i < 100; i++) {
		tmp = folder + "/" + Prefix(name) + std::to_string(getpid()) + "-" + std::to_string(i);
		int r = linkat(AT_FDCWD, self, AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
		if (r == -1 && errno == ENOENT)  // no /proc; root may link the file itself
			r = linkat(fd, "", AT_FDCWD, tmp.c_str(), AT_EMPTY_PATH);
#endif
		if (r == 0)
			return 0;
		if (errno != EEXIST)
			break;
	}
	tmp.clear();
	return errno;
}

// Replaces to with a copy of from, through a new file in folder: at every
// moment to is either the old file or the new one, whole. The new file
// keeps the old one's mode, and its owner and group where the system lets
// the run give them.
int Put(const char *from, const char *to, const std::string &folder, Side &side)
{
	const char *slash = strrchr(to, '/');
	const std::string name = slash ? slash + 1 : to;
	struct stat st;
	bool existed = true;
	std::string tmp;
	int in, out, err = 0;

	side = FROM;
	// A named pipe would block the open until someone writes to it.
	if ((in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) == -1)
		return errno == EACCES ? UNREADABLE : errno;
	if (fstat(in, &st) == -1)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	else if (!S_ISREG(st.st_mode))
		err = NOTREG;
	else if (st.st_size == 0)
		err = EMPTY;  // a broken unpacking: no texture to put in place
	if (err) {
		close(in);
		return err;
	}

	side = TO;
	if (stat(to, &st) == 0) {
		// Respect a read-only texture: a rename would get round it.
		if (S_ISDIR(st.st_mode))
			err = EISDIR;
		else if (access(to, W_OK) == -1)
			err = errno;
	} else if (errno == ENOENT) {
		existed = false;
		st.st_mode = umask(0);
		umask(st.st_mode);
		st.st_mode = 0666 & ~st.st_mode;
	} else {
		err = errno;
	}
	if (err) {
		close(in);
		return err;
	}

	side = FOLDER;
	Sweep(folder, name);
	if ((out = Temp(folder, name, tmp)) == -1) {
		err = errno;
		close(in);
		return err;
	}
	side = TO;
	err = Pour(in, out);
	close(in);  // read only: nothing to lose
	// Only root may give a file away, and only to a group it is in; else the
	// new texture belongs to whoever ran the switcher, with the old mode.
	if (!err && existed && fchown(out, st.st_uid, st.st_gid) == -1 && errno == EPERM)
		(void)fchown(out, static_cast<uid_t>(-1), st.st_gid);
	// A file system with no modes (FAT through FUSE, say) refuses any;
	// the new file is this run's own, so nothing else refuses it here.
	if (!err && fchmod(out, st.st_mode & 07777) == -1 && errno != ENOSYS && errno != EPERM &&
	    errno != EOPNOTSUPP && errno != ENOTSUP)
		err = errno;
	if (!err && fsync(out) == -1)
		err = errno;
	if (!err && tmp.empty() && (err = Name(out, folder, name, tmp)) != 0)
		side = FOLDER;
	if (!err && stop)
		err = EINTR;
	if (!err && rename(tmp.c_str(), to) == -1)
		err = errno;
	// From here the switch is done: a stop now ends the run only once it
	// has said so (Heed).
	if (err && !tmp.empty())
		unlink(tmp.c_str());
	// Closed once renamed, so that no other run takes the file for a
	// leftover before; fsync has already said whether its bytes are safe.
	(void)close(out);
	if (err)
		return err;

	// Make the rename itself durable. Some file systems refuse fsync on
	// a folder; the new texture is in place all the same.
	int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
	if (dir != -1) {
		(void)fsync(dir);
		close(dir);
	}
	return 0;
}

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

} // namespace

void Console()
{
#ifdef __linux__
	// Set in the run started in a terminal window, to the folder the
	// first one was started in.
	static const char mark[] = "SCREEN_SWITCHER_FOLDER";
	const struct {
		const char *program, *run;  // a terminal, and how it takes a command
	} terminals[] = {
		{.program = getenv("TERMINAL"), .run = "-e"},
		{.program = "x-terminal-emulator", .run = "-e"},
		{.program = "konsole", .run = "-e"},
		{.program = "gnome-terminal", .run = "--"},
		{.program = "xfce4-terminal", .run = "-x"},
		{.program = "xterm", .run = "-e"},
	};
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
	for (const auto &t : terminals)
		if (t.program && *t.program) {
			char *argv[] = {const_cast<char *>(t.program), const_cast<char *>(t.run), self,
			                nullptr};
			execvp(t.program, argv);  // returns only if there is no such terminal
		}
	// No terminal at all: the run goes on, and ends with its input.
	unsetenv(mark);
#endif
}

void Clear()
{
	fputs("\033[H\033[2J\033[3J", stdout);
	fflush(stdout);
}

void Key()
{
	struct sigaction sa = {}, tstp = {}, old[sizeof stops / sizeof *stops], oldtstp;
	char k;

	fflush(stdout);
	if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) == -1)
		return;  // no one there to press a key
	raw = saved;
	raw.c_lflag &= ~(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	// A signal the run was started to ignore stays ignored.
	sa.sa_handler = Restore;
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		if (sigaction(stops[i], nullptr, &old[i]) == 0 && old[i].sa_handler != SIG_IGN)
			sigaction(stops[i], &sa, nullptr);
	tstp.sa_handler = Suspend;
	sigemptyset(&tstp.sa_mask);
	if (sigaction(SIGTSTP, nullptr, &oldtstp) == 0 && oldtstp.sa_handler != SIG_IGN)
		sigaction(SIGTSTP, &tstp, nullptr);

	// Read straight from the terminal: what stdin has buffered for
	// the next prompts stays there.
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
		while (read(STDIN_FILENO, &k, 1) == -1 && errno == EINTR)
			;
		// An arrow or function key sends an escape sequence, a letter
		// like ae a UTF-8 sequence, all at once: the rest of the key's
		// bytes are no answer for the next prompt.
		struct termios drain = raw;
		drain.c_cc[VMIN] = 0;
		if ((k == '\033' || (k & 0x80)) && tcsetattr(STDIN_FILENO, TCSANOW, &drain) == 0) {
			char rest[16];
			while (read(STDIN_FILENO, rest, sizeof rest) > 0)
				;
		}
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	}
	sigaction(SIGTSTP, &oldtstp, nullptr);
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		sigaction(stops[i], &old[i], nullptr);
}

bool Terminal()
{
	return isatty(STDIN_FILENO);
}

void Pause(int ms)
{
	struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};

	fflush(stdout);
#ifdef SWITCHER_NO_PAUSE  // a build for the tests: the whole run, without waiting
	t = {0, 0};
#endif
	while (nanosleep(&t, &t) == -1 && errno == EINTR)
		;
}

void Quit(int status)
{
	exit(status);
}

std::time_t Now()
{
	return time(nullptr);
}

int Copy(const char *line, std::string &bad)
{
	std::string path[2];
	struct sigaction ign = {}, xfsz;
	Side side;
	int err;

	fflush(stdout);
	if (!Quoted(line, path, 2)) {
		bad = line;
		return EINVAL;
	}
	const std::string from = Path(path[0]), to = Path(path[1]);
	const size_t cut = to.rfind('/');
	const std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	// A file size limit makes write fail instead of ending the process.
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &xfsz);
	Catch(0);
	err = Put(from.c_str(), to.c_str(), folder, side);
	sigaction(SIGXFSZ, &xfsz, nullptr);
	if (err) {
		Uncatch();
		bad = side == FROM ? from : side == FOLDER ? folder : to;
	} else {
		Catch(SA_RESTART);  // held until Heed
	}
	return err;
}

void Heed()
{
	fflush(stdout);
	Uncatch();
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
