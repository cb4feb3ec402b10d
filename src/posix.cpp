// The platform on POSIX systems. There is no Windows command interpreter
// here, so its command lines are carried out by the program: the terminal
// is cleared with escape codes, the copy line is done with a temporary file
// and a rename, the preview line is handed to the desktop's opener.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#ifdef __APPLE__
#include <copyfile.h>
#endif

#include "switcher.h"

extern char **environ;

namespace {

#ifdef __APPLE__
const char opener[] = "open";
#else
const char opener[] = "xdg-open";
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
std::string Local(std::string path)
{
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
	return path;
}

// Holds back the stop signals while a named temporary file exists, so
// that a run stopped from the keyboard removes it first.
sigset_t unheld;
bool held;

void Hold()
{
	sigset_t block;

	if (held)
		return;
	sigemptyset(&block);
	for (int sig : stops)
		sigaddset(&block, sig);
	sigprocmask(SIG_BLOCK, &block, &unheld);
	held = true;
}

void Unhold()
{
	if (held)
		sigprocmask(SIG_SETMASK, &unheld, nullptr);
	held = false;
}

enum Side { FROM, FOLDER, TO };

// Moves every byte of in to out, in the kernel where it can.
int Pour(int in, int out)
{
	ssize_t n;

#if defined(__linux__)
	while ((n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0)
		;
	if (n == 0)
		return 0;
	if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
		return errno;
	while ((n = sendfile(out, in, nullptr, 1 << 30)) > 0)
		;
	if (n == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return errno;
#elif defined(__APPLE__)
	if (fcopyfile(in, out, nullptr, COPYFILE_DATA) == 0)
		return 0;
	if (errno != ENOTSUP)
		return errno;
#endif
	// Neither fast path serves this pair of files (nothing was written).
	static char buf[1 << 17];
	while ((n = read(in, buf, sizeof buf)) > 0)
		for (ssize_t off = 0, w; off < n; off += w)
			if ((w = write(out, buf + off, n - off)) == -1)
				return errno;
	return n == 0 ? 0 : errno;
}

// Opens the new texture's file in folder. On Linux it has no name until
// Name gives it one, so a run killed while it copies leaves nothing behind;
// elsewhere it is a hidden file named in tmp, with the stop signals held.
int Temp(const std::string &folder, std::string &tmp)
{
	int fd;

#ifdef O_TMPFILE
	fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
	if (fd != -1 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
		return fd;
	// The file system has no unnamed files.
#endif
	Hold();
	tmp = folder + "/.Screen.ptx.XXXXXX";
	if ((fd = mkstemp(&tmp[0])) == -1)
		tmp.clear();
	return fd;
}

// Gives the unnamed file fd a hidden name in folder, to rename it over the
// texture; holds the stop signals from then on.
int Name(int fd, const std::string &folder, std::string &tmp)
{
	char self[32];

	Hold();
	snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
	for (int i = 0; i < 100; i++) {
		tmp = folder + "/.Screen.ptx." + std::to_string(getpid()) + "." + std::to_string(i);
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
	struct stat st;
	bool existed = true;
	std::string tmp;
	int in, out, err = 0;

	side = FROM;
	// A named pipe would block the open until someone writes to it.
	if ((in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) == -1)
		return errno;
	if (fstat(in, &st) == -1)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	else if (!S_ISREG(st.st_mode))
		err = NOTREG;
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
	if ((out = Temp(folder, tmp)) == -1) {
		err = errno;
		close(in);
		Unhold();
		return err;
	}
	side = TO;
	err = Pour(in, out);
	close(in);  // read only: nothing to lose
	// Only root may give a file away, and only to a group it is in; else the
	// new texture belongs to whoever ran the switcher, with the old mode.
	if (!err && existed && fchown(out, st.st_uid, st.st_gid) == -1 && errno == EPERM)
		(void)fchown(out, static_cast<uid_t>(-1), st.st_gid);
	if (!err && fchmod(out, st.st_mode & 07777) == -1)
		err = errno;
	if (!err && fsync(out) == -1)
		err = errno;
	if (!err && tmp.empty() && (err = Name(out, folder, tmp)) != 0)
		side = FOLDER;
	if (close(out) == -1 && !err)
		err = errno;
	if (!err && rename(tmp.c_str(), to) == -1)
		err = errno;
	if (err && !tmp.empty())
		unlink(tmp.c_str());
	Unhold();
	if (err)
		return err;

	// Make the rename itself durable. Some file systems refuse fsync on
	// a folder; the new texture is in place all the same.
	int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
	if (dir != -1) {
		fsync(dir);
		close(dir);
	}
	return 0;
}

// Starts the opener on the picture in a session of its own and with no
// share of this terminal, so that the viewer outlives the run and writes
// nothing on its screen.
int Spawn(std::string &picture)
{
	posix_spawn_file_actions_t fa;
	posix_spawnattr_t attr;
	pid_t pid;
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

} // namespace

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
	const std::string from = Local(path[0]), to = Local(path[1]);
	const size_t cut = to.rfind('/');
	const std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	// A file size limit makes write fail instead of ending the process.
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &xfsz);
	err = Put(from.c_str(), to.c_str(), folder, side);
	sigaction(SIGXFSZ, &xfsz, nullptr);

	if (err)
		bad = side == FROM ? from : side == FOLDER ? folder : to;
	return err;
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
	std::string picture = Local(path);
	if (stat(picture.c_str(), &st) == -1) {
		bad = picture;
		return errno;
	}

	if ((err = Spawn(picture)) != 0)
		bad = opener;
	// The opener is not waited for; it is reaped by init once the run ends.
	return err;
}
