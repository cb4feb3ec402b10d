// The switching menus and the random pick.
#include <cstdio>
#include <cstdlib>

#include "switcher.h"

int sel;
int maxrand = 10;

namespace {

// The texts of the menus and the random pick in one language.
struct Texts {
	const char *loading;   // once, before the first mode menu
	const char *mode;      // the mode menu, up to its prompt
	const char *choice;    // the prompt of the mode and sub-design menus
	const char *error;     // a wrong key on the mode or design menu
	char quit, yes;        // the mode menu's quit key; the confirmation's yes
	const char *designs;   // the design menu, up to its prompt
	const char *yours;     // the design menu's prompt
	const char *sub;       // the sub-design menu, up to its prompt
	const char *longerror; // a wrong key on the sub-design menu
	const char *sure;      // the quit confirmation
	const char *declined;  // any answer but yes to it
	const char *choosing;  // the random pick, before the draw
	const char *chosen;    // ... and before the drawn design's name
};

const Texts texts[2] = {
	{
		.loading = "Loading Program...\n",
		.mode = "Select the type of the design switching.\n"
		        "1: Automatic random switching\n"
		        "2: Manual switching with choice\n"
		        "q: Quit\n",
		.choice = "Choice: ",
		.error = "Error!\n",
		.quit = 'q',
		.yes = 'y',
		.designs = "\nPlease choose one of the following designs:\n"
		           "1: Screen turned off\n"
		           "2: GTA IV Style\n"
		           "3: GTA V Style\n"
		           "4: NFS HP Style (with sub-designs)\n"
		           "5: DS Style\n"
		           "6: UC Style\n"
		           "7: HN Style\n"
		           "8: Retro' Style\n"
		           "9: F1 Style\n",
		.yours = "Your choice: ",
		.sub = "\nDesign choosed: NFS HP Style.\n"
		       "Please select one of the sub-designs.\n"
		       "a: Driver Style\n"
		       "b: Police Style\n"
		       "x: Back\n",
		.longerror = "Error!!!!\n",
		.sure = "Are you sure you want to exit[Y/N]? ",
		.declined = "Process aborted.\n",
		.choosing = "Choosing the design...\n",
		.chosen = "Design choosed: ",
	},
	{
		.loading = "Lade Programm...\n",
		.mode = "Waehlen Sie das Design-Switcher-Modus.\n"
		        "1: Automatisch Switching\n"
		        "2: Manuelle Switching\n"
		        "b: Beenden\n",
		.choice = "Auswahl: ",
		.error = "Fehler!\n",
		.quit = 'b',
		.yes = 'j',
		.designs = "\nWaehlen Sie bitte ein Design:\n"
		           "1: Kein Design\n"
		           "2: GTA IV Style\n"
		           "3: GTA V Style\n"
		           "4: NFS HP Style (mit andere Designs)\n"
		           "5: DS Style\n"
		           "6: UC Style\n"
		           "7: HN Style\n"
		           "8: Alt Style\n"
		           "9: F1 Style\n",
		.yours = "Ihre Auswahl: ",
		.sub = "\nAuswahl gemacht: NFS HP Style.\n"
		       "Waehlen Sie das Design.\n"
		       "a: Fahrer Style\n"
		       "b: Polizei Style\n"
		       "x: Beenden\n",
		.longerror = "Fehler!!!!\n",
		.sure = "Moechten Sie verlassen [J/N]? ",
		.declined = "Sie haben nicht verlassen.\n",
		.choosing = "Waehlen das Design...\n",
		.chosen = "Designs Auswahl gemacht : ",
	},
};

// The design behind each digit of the design menu; 0 for none.
// '4' opens the sub-designs 4 and 5, so '5' to '9' stand for 6 to 10.
const int bykey[10] = {0, 1, 2, 3, 0, 6, 7, 8, 9, 10};

enum Screen { MODE, DESIGNS, SUB, QUIT };

// Reads the answer to a menu; before a design is applied, the end of
// input ends the run with nothing changed.
void Answer(const char *prompt)
{
	if (!Ask(prompt))
		Quit(1);
}

} // namespace

void Menu(int language)
{
	const Texts &t = texts[language - 1];
	Screen screen = MODE;

	fputs(t.loading, stdout);
	Pause(15000);
	for (;;) {
		Clear();
		switch (screen) {
		case MODE:
			fputs(t.mode, stdout);
			Answer(t.choice);
			if (c == '1')
				Pick(language);
			if (c == '2')
				screen = DESIGNS;
			else if (Hit(t.quit))
				screen = QUIT;
			else
				fputs(t.error, stdout);
			break;
		case DESIGNS:
			fputs(t.designs, stdout);
			Answer(t.yours);
			if (c == '4')
				screen = SUB;
			else if (c >= '1' && c <= '9')
				DS(bykey[c - '0'], language);
			else
				fputs(t.error, stdout);
			break;
		case SUB:
			fputs(t.sub, stdout);
			Answer(t.choice);
			if (Hit('a'))
				DS(4, language);
			if (Hit('b'))
				DS(5, language);
			if (Hit('x'))
				screen = DESIGNS;
			else
				fputs(t.longerror, stdout);
			break;
		case QUIT:
			Answer(t.sure);
			if (Hit(t.yes))
				End(language);
			fputs(t.declined, stdout);
			Pause(500);
			screen = MODE;
			break;
		}
	}
}

void Pick(int language)
{
	const Texts &t = texts[language - 1];

	Clear();
	fputs(t.choosing, stdout);
	srand(static_cast<unsigned>(Now()));
	do
		sel = rand() % (maxrand + 1);
	while (sel == 0);
	fputs(t.chosen, stdout);
	fputs(Designs[sel - 1].pick[language - 1], stdout);
	DS(sel, language);
}
