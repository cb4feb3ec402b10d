// Reading the user's answers.
#include <cctype>
#include <cstdio>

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
