// The picture: handed to the desktop's opener, started by its absolute
// path, where a display answers a client as it answers a window
// (display.cpp). Relies on xdg-open (open on macOS).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

// How long the opener is watched for a failure, with room to spare:
// xdg-open that finds no viewer failed in 0.2 s here idle, and in up to
// 1.7 s with five times as much work as the machine has cores; on a display
// that refuses it, in 2.1 to 2.8 s, which Desktop finds first, at once.
const int watch = 6000;

// Starts the opener, found at opener, on the picture in a session of its
// own and with no share of this terminal, so that the viewer outlives the
// run and writes nothing on its screen.
int Spawn(const std::string &program, std::string &picture, pid_t &pid)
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
		err = posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
#ifdef POSIX_SPAWN_SETSID
	if (!err)
		err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
#endif
	char *argv[] = {const_cast<char *>(opener), &picture[0], nullptr};
	if (!err)
		err = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	return err;
}

// Whether the opener found a program for the picture. It fails when it finds
// none; once it has started a viewer it may wait until the viewer closes.
// Still running after the watch, it has shown the picture.
bool Opened(pid_t pid)
{
	for (int waited = 0; waited < watch; waited += 20) {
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

int Show(const char *line, std::string &bad)
{
	std::string path;
	struct stat st;
	pid_t pid;
	int err;

	fflush(stdout);
	if ((err = Quoted(line, &path, 1, bad)) != 0)
		return err;
	std::string picture = Path(path);
	bad = picture;
	if (stat(picture.c_str(), &st) == -1)
		return errno;
	// Without a desktop that lets a client in there is no window to show it
	// in: the opener would look for one and fail after a while.
	if (!Desktop())
		return NODESKTOP;
	const std::string program = Find(opener);
	if (program.empty())
		return NOOPENER;
	if ((err = Spawn(program, picture, pid)) != 0)
		return err;
	return Opened(pid) ? 0 : ENOEXEC;
}
