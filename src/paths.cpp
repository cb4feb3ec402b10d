// The paths in a command line, as the platform reads them from the lines
// the catalogue makes.
#include <cerrno>
#include <cstring>

#include "switcher.h"

int Quoted(const char *line, std::string *part, int n, std::string &bad)
{
	int i = 0;

	bad = line;
	for (const char *p = strchr(line, '"'); p; p = strchr(p + 1, '"')) {
		const char *end = strchr(p + 1, '"');
		if (!end || i == n)
			return EINVAL;
		part[i++].assign(p + 1, end);
		p = end;
	}
	return i == n ? 0 : EINVAL;
}
