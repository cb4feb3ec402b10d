// A stand-in for the platform that performs nothing: each operation writes
// a mark into standard output, where it falls among the screen's texts.
//   SWITCHER_TIME=N          the clock reads N seconds
//   SWITCHER_COPY=NAME:PATH  the copy fails with the error NAME (ENOENT,
//                            CUTSHORT, ...), naming PATH
//   SWITCHER_SHOW=NAME:PATH  the same for the preview
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "switcher.h"

namespace {

// The errors by name: their numbers differ from system to system.
#define E(name) {#name, name}
const struct {
	const char *name;
	int err;
} errors[] = {
	E(ENOENT), E(ENOTDIR), E(EISDIR), E(EACCES), E(EPERM), E(EROFS), E(ENOSPC), E(EFBIG),
	E(EIO), E(ELOOP), E(ENAMETOOLONG), E(EBUSY), E(ENOEXEC), E(ENOSYS), E(NOTREG),
	E(CUTSHORT), E(LINKED), E(UNREADABLE), E(UNDONE), E(STOPPED), E(NODESKTOP), E(HELD),
	E(EMPTY), E(NOOPENER),
#ifdef EDQUOT
	E(EDQUOT),
#endif
};

int Outcome(const char *var, std::string &bad)
{
	const char *v = getenv(var);
	const char *colon = v ? strchr(v, ':') : nullptr;

	if (!colon)
		return 0;
	bad = colon + 1;
	for (const auto &e : errors)
		if (strncmp(v, e.name, colon - v) == 0 && !e.name[colon - v])
			return e.err;
	fprintf(stderr, "record: no error named in %s\n", v);
	exit(99);
}

} // namespace

void Start() {}  // the tests give every run its input and output
void EndIfStopped() {}
void Clear() { fputs("[clear]", stdout); }
void Key() { fputs("[key]", stdout); }
void Pause(int ms) { printf("[pause %d]", ms); }
bool Terminal() { return isatty(STDIN_FILENO); }

void Quit(int status)
{
	exit(status);
}

std::time_t Now()
{
	const char *t = getenv("SWITCHER_TIME");
	return t ? static_cast<std::time_t>(atoll(t)) : time(nullptr);
}

int Copy(const char *line, std::string &bad)
{
	printf("[%s]", line);
	return Outcome("SWITCHER_COPY", bad);
}

// A launch runs only the real program (launch_test).
bool Pending(const char *) { return false; }
int Home(std::string &, std::string &) { return 0; }
std::string Languages() { return ""; }
void Linger() {}
int Random(unsigned, unsigned &drawn, std::string &)
{
	drawn = 0;
	return 0;
}
int Itself(int, char **) { return 1; }
bool Runnable(const char *) { return false; }
int Run(char **, int, bool, int &) { return ENOSYS; }

int Show(const char *line, std::string &bad)
{
	printf("[%s]", line);
	return Outcome("SWITCHER_SHOW", bad);
}
