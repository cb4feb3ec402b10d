// Reading the player's answers: a key at each prompt.
#include <cctype>
#include <cstdio>

#include "switcher.h"

char c;

namespace {

bool Blank(int k)
{
	return k == ' ' || k == '\t' || k == '\n' || k == '\r' || k == '\v' || k == '\f';
}

// Reads past the rest of an escape sequence whose ESC has just been read,
// as a terminal sends it for Delete, an arrow or a function key: a CSI
// sequence (ESC [, parameters, a final byte) or an SS3 one (ESC O and a
// final byte). A lone ESC is the Escape key. Returns the byte after it.
int Past()
{
	int k = getchar();

	if (k == '[')
		do
			k = getchar();
		while (k >= 0x20 && k <= 0x3f);
	else if (k == 'O')
		k = getchar();
	else
		return k;
	return k >= 0x40 && k <= 0x7e ? getchar() : k;
}

// Reads past the rest of a UTF-8 letter whose first byte is lead, as a
// terminal sends a letter like ae: the letter is one answer, as one key on
// the Windows console.
void Letter(int lead)
{
	int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
	int k;

	while (more-- > 0 && (k = getchar()) != EOF)
		if ((k & 0xc0) != 0x80) {
			ungetc(k, stdin);  // not part of the letter after all
			break;
		}
}

} // namespace

// Prints the prompt and reads the next character that is not white space
// into c. Whatever was typed after it stays pending for the next prompt.
// On a terminal a key that sends an escape sequence is no answer either,
// and a letter of several bytes is one answer, its first byte; from a pipe
// or a file every other byte is an answer. At the end of input c is 0 and
// the result false.
bool Ask(const char *prompt)
{
	const bool keys = Terminal();
	int k;

	fputs(prompt, stdout);
	fflush(stdout);
	k = getchar();
	for (;;)
		if (Blank(k))
			k = getchar();
		else if (k == '\033' && keys)
			k = Past();
		else
			break;
	if (keys && k != EOF)
		Letter(k);
	c = k == EOF ? 0 : static_cast<char>(k);
	fputs("\n", stdout);
	return k != EOF;
}

bool Hit(char key)
{
	return c == key || c == toupper(static_cast<unsigned char>(key));
}
