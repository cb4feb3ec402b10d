// A stand-in for the platform that performs nothing: each operation writes
// a mark into standard output, where it falls among the screen's texts.
//   SWITCHER_TIME=N         the clock reads N seconds
//   SWITCHER_COPY=ERR:PATH  the copy fails with errno ERR, naming PATH
//   SWITCHER_SHOW=ERR:PATH  the same for the preview
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "switcher.h"

namespace {

int Outcome(const char *var, std::string &bad)
{
	const char *v = getenv(var);
	const char *colon = v ? strchr(v, ':') : nullptr;

	if (!colon)
		return 0;
	bad = colon + 1;
	return atoi(v);
}

} // namespace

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

int Show(const char *line, std::string &bad)
{
	printf("[%s]", line);
	return Outcome("SWITCHER_SHOW", bad);
}
