// The paths in a command line, as the platform reads them from the lines
// the catalogue makes.
#include <cerrno>
#include <cstring>

#include "switcher.h"

int Quoted(const char *line, std::string *part, int n, std::string &bad)
{
	const char *p = strchr(line, '"');
	int i = 0;

	for (; p && i < n; p = strchr(p + 1, '"')) {
		const char *end = strchr(p + 1, '"');
		if (!end)
			break;
		part[i++].assign(p + 1, end);
		p = end;
	}
	if (i == n && !p)
		return 0;
	bad = line;  // the line itself is at fault
	return EINVAL;
}
