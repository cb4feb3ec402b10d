// Reading the user's answers, and the paths in a command line.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "switcher.h"

char c;

// Prints the prompt and reads the next character that is not white space
// into c. Whatever was typed after it stays pending for the next prompt.
// At the end of input c is 0 and the result false.
bool Ask(const char *prompt)
{
	int k;

	fputs(prompt, stdout);
	fflush(stdout);
	do
		k = getchar();
	while (k == ' ' || k == '\t' || k == '\n' || k == '\r' || k == '\v' || k == '\f');
	c = k == EOF ? 0 : static_cast<char>(k);
	fputs("\n", stdout);
	return k != EOF;
}

bool Hit(char key)
{
	return c == key || c == toupper(static_cast<unsigned char>(key));
}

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
