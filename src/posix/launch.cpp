// What a launch needs of the system: the switcher's own folder, the
// user's language, the random source, and the command it becomes.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <sys/random.h>
#endif

#include "switcher.h"
#include "system.h"

namespace {

// The folder the run was started in, open, once it has moved; -1 before.
int started = -1;
// Whether SIGPIPE was at its default when the run began: a launcher that
// stops reading the run's words must not end it before the game starts.
bool piped;

// The path of the switcher's program, links followed; "" if unknown.
std::string Self()
{
	char path[4096];
#ifdef __APPLE__
	uint32_t size = sizeof path;
	char real[PATH_MAX];
	if (_NSGetExecutablePath(path, &size) != 0 || !realpath(path, real))
		return "";
	return real;
#else
	const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
	return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, n) : "";
#endif
}

} // namespace

int Home(std::string &bad)
{
	struct sigaction was;
	if (sigaction(SIGPIPE, nullptr, &was) == 0 && was.sa_handler == SIG_DFL)
		piped = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
	// Kept open, whatever its path: the command starts there. A folder
	// that can't be kept is not left.
#ifdef O_PATH
	started = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
	started = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
	if (started == -1) {
		const int err = errno;
		bad.assign(1, '.');  // (= "." trips a false -Wrestrict of GCC 12)
		return err;
	}
	errno = 0;
	const std::string self = Self();
	if (self.empty()) {
		bad = "/proc/self/exe";
		return errno ? errno : ENOENT;
	}
	// The folder of the program; the root for one in the root.
	bad = self.substr(0, std::max<size_t>(self.rfind('/'), 1));
	return chdir(bad.c_str()) == -1 ? errno : 0;
}

int Language()
{
	// The first of them that is set decides, as for the system's own
	// messages.
	for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
		const char *v = getenv(name);
		if (v && *v)
			return strncmp(v, "de", 2) == 0 ? 2 : 1;
	}
	return 1;
}

int Random(unsigned n, unsigned &drawn, std::string &bad)
{
#ifdef __APPLE__
	(void)bad;
	drawn = arc4random_uniform(n);
	return 0;
#else
	// Numbers at or past the last whole multiple of n are drawn again, so
	// that each below n is as likely.
	const unsigned limit = 0xffffffffu - 0xffffffffu % n;
	unsigned x;
	do {
		ssize_t got;
		while ((got = getrandom(&x, sizeof x, 0)) == -1 && errno == EINTR)
			;
		if (got != static_cast<ssize_t>(sizeof x)) {
			bad = "getrandom";
			return got == -1 ? errno : EIO;
		}
	} while (x >= limit);
	drawn = x % n;
	return 0;
#endif
}

int Run(char **argv, int first, int &status)
{
	(void)status;  // the command's own, given to whoever started the run
	if (started != -1 && fchdir(started) == -1)
		return errno;
	// A name without a folder is looked for on PATH, in its folders named
	// from the root alone, as every program the switcher starts.
	const std::string program = strchr(argv[first], '/') ? argv[first] : Find(argv[first]);
	if (program.empty())
		return ENOENT;
	fflush(stdout);
	// The game gets SIGPIPE as the run got it.
	if (piped && signal(SIGPIPE, SIG_DFL) == SIG_ERR)
		return errno;
	execv(program.c_str(), argv + first);
	return errno == ENOENT || errno == ENOTDIR ? ENOENT : errno;
}
