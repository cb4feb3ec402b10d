// What a launch needs of the system: the switcher's own folder, the
// user's languages, the random source, and the command it becomes.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

int Home(std::string &home, std::string &bad)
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
	if (chdir(bad.c_str()) == -1)
		return errno;
	home = bad;
	return 0;
}

std::string Languages()
{
	// The locale of messages: the first of these that is set, as for the
	// system's own messages.
	const char *locale = "";
	for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
		const char *v = getenv(name);
		if (v && *v) {
			locale = v;
			break;
		}
	}
	// LANGUAGE, a list by preference, comes first, as gettext reads it,
	// but in the C locale (which no variable set is too) counts for
	// nothing.
	const char *list = getenv("LANGUAGE");
	const bool c = !*locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0 ||
	               strncmp(locale, "C.", 2) == 0;
	return list && *list && !c ? std::string(list) + ":" + locale : locale;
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

int Itself(int argc, char **argv)
{
	(void)argc;
	(void)argv;
	return 1;  // the system hands a program its words as they were given
}

bool Runnable(const char *name)
{
	return strchr(name, '/') ? access(name, X_OK) == 0 : !Find(name).empty();
}

void Linger() {}  // a terminal stays as it is

int Run(char **argv, int first, bool said, int &status)
{
	(void)said;    // words stay on a terminal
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
	if (errno != ENOEXEC)
		return errno == ENOENT || errno == ENOTDIR ? ENOENT : errno;
	// A script without "#!": the shell runs it, as execvp and shells do.
	std::vector<char *> line = {const_cast<char *>("/bin/sh"), const_cast<char *>(program.c_str())};
	for (int i = first + 1; argv[i]; i++)
		line.push_back(argv[i]);
	line.push_back(nullptr);
	execv(line[0], line.data());
	return ENOEXEC;  // no shell to run it: it can't be run
}
