// Start-up, the language screen and the farewell. A run given arguments
// is a launch (launch.cpp).
#include <cstdio>

#include "switcher.h"

// 1 for English, 2 for German; 0 until Lang has its answer.
int lang;

int main(int argc, char **argv)
{
	if (argc > 1)
		Launch(argc, argv);
	Start();
	fputs("Loading Language Menu...", stdout);
	Pause(2000);
	Lang();
}

void Lang()
{
	fputs("\nPlease select the language / Waehlen Sie die Sprache, bitte!\n", stdout);
	fputs("1: English / Englisch\n", stdout);
	fputs("2: German / Deutsch\n", stdout);
	if (!Ask("INPUT: "))
		Quit(1);
	if (c == '2') {
		lang = 2;
		// Menu loops until the run exits, so German never falls through to the English lines
		// below.
		Menu(2);
	}
	lang = 1;
	if (c != '1') {
		fputs("ERROR! USING ENGLISH LANUAGE AS DEFAULT! PRESS SPACE.", stdout);
		Key();
	}
	Menu(1);
}

void End(int language, int status)
{
	static const char *const bye[2] = {
		"Thank you for using this Software\n"
		"Programmed by Quillmoor\n",
		"Danke, dass Sie haben dieser Software gerannt!\n"
		"Programm von Quillmoor\n",
	};

	Clear();
	// language must be 1 or 2: 2 picks bye[1], the German text. Pause then flushes it out before
	// waiting.
	fputs(bye[language - 1], stdout);
	Pause(2000);
	Quit(status);
}
