// The paths in a command line, as the platform reads them from the lines
// the catalogue makes.
#include <cstring>

#include "switcher.h"

bool Quoted(const char *line, std::string *part, int n)
{
	int i = 0;

	for (const char *p = strchr(line, '"'); p; p = strchr(p + 1, '"')) {
		const char *end = strchr(p + 1, '"');
		if (!end || i == n)
			return false;
		part[i++].assign(p + 1, end);
		p = end;
	}
	return i == n;
}
