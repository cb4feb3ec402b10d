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

struct termios saved;

void Restore(int sig)
{
	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	signal(sig, SIG_DFL);
	raise(sig);
}

std::string Local(std::string path)
{
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
	return path;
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

// Replaces to with a copy of from, through a temporary file in folder:
// at every moment to is either the old file or the new one, whole.
int Put(const char *from, const char *to, const std::string &folder, Side &side)
{
	struct stat st;
	mode_t mode = 0;
	int in, out, err = 0;

	side = FROM;
	if ((in = open(from, O_RDONLY | O_CLOEXEC)) == -1)
		return errno;
	if (fstat(in, &st) == -1)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	if (err) {
		close(in);
		return err;
	}

	side = TO;
	if (stat(to, &st) == 0) {
		// Keep the old file's permissions, and respect its being read-only.
		mode = st.st_mode & 07777;
		if (S_ISDIR(st.st_mode))
			err = EISDIR;
		else if (access(to, W_OK) == -1)
			err = errno;
	} else if (errno == ENOENT) {
		mode = umask(0);
		umask(mode);
		mode = 0666 & ~mode;
	} else {
		err = errno;
	}
	if (err) {
		close(in);
		return err;
	}

	std::string tmp = folder + "/.Screen.ptx.XXXXXX";
	if ((out = mkstemp(&tmp[0])) == -1) {
		err = errno;
		if (err == ENOENT || err == ENOTDIR)
			side = FOLDER;
		close(in);
		return err;
	}
	err = Pour(in, out);
	if (!err && fchmod(out, mode) == -1)
		err = errno;
	if (!err && fsync(out) == -1)
		err = errno;
	if (close(out) == -1 && !err)
		err = errno;
	if (!err && rename(tmp.c_str(), to) == -1)
		err = errno;
	close(in);  // read only: nothing to lose
	if (err) {
		unlink(tmp.c_str());
		return err;
	}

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
	struct sigaction sa = {}, old[sizeof stops / sizeof *stops];
	struct termios raw;
	char k;

	fflush(stdout);
	if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) == -1)
		return;  // no one there to press a key
	sa.sa_handler = Restore;
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		sigaction(stops[i], &sa, &old[i]);

	// Read straight from the terminal: what stdin has buffered for
	// the next prompts stays there.
	raw = saved;
	raw.c_lflag &= ~(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
		while (read(STDIN_FILENO, &k, 1) == -1 && errno == EINTR)
			;
		// An arrow or function key sends an escape sequence, a letter
		// like ae a UTF-8 sequence, all at once: the rest of the key's
		// bytes are no answer for the next prompt.
		raw.c_cc[VMIN] = 0;
		if ((k == '\033' || (k & 0x80)) && tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
			char rest[16];
			while (read(STDIN_FILENO, rest, sizeof rest) > 0)
				;
		}
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	}
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		sigaction(stops[i], &old[i], nullptr);
}

void Pause(int ms)
{
	struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};

	fflush(stdout);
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
	sigset_t block, old;
	struct sigaction ign = {}, xfsz;
	Side side;
	int err;

	fflush(stdout);
	if (!Quoted(line, path, 2)) {
		bad = line;
		return EINVAL;
	}
	size_t cut = path[1].rfind('\\');
	std::string folder = cut == std::string::npos ? "." : path[1].substr(0, cut);

	// A key pressed to stop the run waits until the texture is whole or
	// the temporary file is gone. A file size limit makes write fail
	// instead of ending the process.
	sigemptyset(&block);
	for (int sig : stops)
		sigaddset(&block, sig);
	sigprocmask(SIG_BLOCK, &block, &old);
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &xfsz);
	err = Put(Local(path[0]).c_str(), Local(path[1]).c_str(), Local(folder), side);
	sigaction(SIGXFSZ, &xfsz, nullptr);
	sigprocmask(SIG_SETMASK, &old, nullptr);

	if (err)
		bad = side == FROM ? path[0] : side == FOLDER ? folder : path[1];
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
		bad = path;
		return errno;
	}

	if ((err = Spawn(picture)) != 0)
		bad = opener;
	// The opener is not waited for; it is reaped by init once the run ends.
	return err;
}
