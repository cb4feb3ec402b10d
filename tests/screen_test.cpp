// The screen as the player sees it: the real program, with its real
// pauses, in a tmux pane, typed at key by key and read back as rendered.
// The program is $SWITCHER_PROGRAM, run through $SWITCHER_RUNNER where
// that is set: the Windows build runs on Wine's console there, where CLS
// and PAUSE really run. Both show the same screens.
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "tmux.h"

namespace {

using std::string;

const string start = "Loading Language Menu...\n"
                     "Please select the language / Waehlen Sie die Sprache, bitte!\n"
                     "1: English / Englisch\n"
                     "2: German / Deutsch\n"
                     "INPUT:";

// The program given to run, with its runner.
std::vector<string> Program()
{
	std::vector<string> argv;
	if (const char *runner = getenv("SWITCHER_RUNNER"))
		argv.push_back(runner);
	argv.push_back(getenv("SWITCHER_PROGRAM"));
	return argv;
}

// A stocked game, and the program running in its switcher's folder.
struct Player {
	TempGame game{true};
	Pane pane = Open(Program(), game.root + "/Switcher");

	// Waits until the screen is exactly this.
	void Expect(const string &screen, double seconds = 10)
	{
		(void)WaitUntil("the screen", seconds, [&] { return Screen(pane) == screen; }, 0.05);
		ASSERT_EQ(Screen(pane), screen);
	}
	// Types an answer at the prompt that ends the screen, sees it echoed
	// after the prompt, and presses Enter.
	void Answer(const string &keys)
	{
		const string shown = Screen(pane) + " " + keys;
		Type(pane, keys);
		Expect(shown);
		Press(pane, "Enter");
	}
	string Texture() const
	{
		return Slurp(game.root + screen);
	}
};

// A wrong language key, with the answer to the next menu typed on the same
// line: the fallback message stays until a key is pressed, and the answer
// typed ahead still answers the mode menu after the loading pause.
TEST(Screen, English)
{
	Player r;
	ASSERT_NO_FATAL_FAILURE(r.Expect(start, 15));
	ASSERT_NO_FATAL_FAILURE(r.Answer("3 2"));
	const string fallback = start + " 3 2\n\nERROR! USING ENGLISH LANUAGE AS DEFAULT! PRESS SPACE.";
	ASSERT_NO_FATAL_FAILURE(r.Expect(fallback));
	sleep(2);
	ASSERT_EQ(Screen(r.pane), fallback) << "the key wait did not hold";
	Type(r.pane, " ");
	ASSERT_NO_FATAL_FAILURE(r.Expect(fallback + "Loading Program..."));
	ASSERT_NO_FATAL_FAILURE(r.Expect("\n"
	                                 "Please choose one of the following designs:\n"
	                                 "1: Screen turned off\n"
	                                 "2: GTA IV Style\n"
	                                 "3: GTA V Style\n"
	                                 "4: NFS HP Style (with sub-designs)\n"
	                                 "5: DS Style\n"
	                                 "6: UC Style\n"
	                                 "7: HN Style\n"
	                                 "8: Retro' Style\n"
	                                 "9: F1 Style\n"
	                                 "Your choice:",
	                                 25));
	ASSERT_NO_FATAL_FAILURE(r.Answer("3"));
	ASSERT_NO_FATAL_FAILURE(r.Expect("Applying the selected Design:GTA V Style.\n"
	                                 "\n"
	                                 "\n"
	                                 "Design changed successfully!\n"
	                                 "Do you want to see the texture[Y\\N]?"));
	ASSERT_NO_FATAL_FAILURE(r.Answer("n"));
	ASSERT_NO_FATAL_FAILURE(r.Expect("Thank you for using this Software\n"
	                                 "Programmed by Quillmoor"));
	EXPECT_EQ(Status(r.pane), 0);
	EXPECT_EQ(r.Texture(), "texture V");
}

// A wrong key is answered with a fresh menu; x leads back from the
// sub-designs.
TEST(Screen, German)
{
	const string mode = "Waehlen Sie das Design-Switcher-Modus.\n"
	                    "1: Automatisch Switching\n"
	                    "2: Manuelle Switching\n"
	                    "b: Beenden\n"
	                    "Auswahl:";
	const string designs = "\n"
	                       "Waehlen Sie bitte ein Design:\n"
	                       "1: Kein Design\n"
	                       "2: GTA IV Style\n"
	                       "3: GTA V Style\n"
	                       "4: NFS HP Style (mit andere Designs)\n"
	                       "5: DS Style\n"
	                       "6: UC Style\n"
	                       "7: HN Style\n"
	                       "8: Alt Style\n"
	                       "9: F1 Style\n"
	                       "Ihre Auswahl:";
	const string sub = "\n"
	                   "Auswahl gemacht: NFS HP Style.\n"
	                   "Waehlen Sie das Design.\n"
	                   "a: Fahrer Style\n"
	                   "b: Polizei Style\n"
	                   "x: Beenden\n"
	                   "Auswahl:";
	Player r;
	ASSERT_NO_FATAL_FAILURE(r.Expect(start, 15));
	ASSERT_NO_FATAL_FAILURE(r.Answer("2"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(start + " 2\n\nLade Programm..."));
	ASSERT_NO_FATAL_FAILURE(r.Expect(mode, 25));
	ASSERT_NO_FATAL_FAILURE(r.Answer("q"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(mode));
	ASSERT_NO_FATAL_FAILURE(r.Answer("2"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(designs));
	ASSERT_NO_FATAL_FAILURE(r.Answer("4"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(sub));
	ASSERT_NO_FATAL_FAILURE(r.Answer("x"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(designs));
	ASSERT_NO_FATAL_FAILURE(r.Answer("4"));
	ASSERT_NO_FATAL_FAILURE(r.Expect(sub));
	ASSERT_NO_FATAL_FAILURE(r.Answer("a"));
	ASSERT_NO_FATAL_FAILURE(r.Expect("* Das Design wurde erfolgreich geaendert:\n"
	                                 "NFS HP Fahrer Style.\n"
	                                 "\n"
	                                 "\n"
	                                 "Design geaendert!\n"
	                                 "Moechten Sie die Texturen gesehen[J\\N]?"));
	ASSERT_NO_FATAL_FAILURE(r.Answer("n"));
	ASSERT_NO_FATAL_FAILURE(r.Expect("Danke, dass Sie haben dieser Software gerannt!\n"
	                                 "Programm von Quillmoor"));
	EXPECT_EQ(Status(r.pane), 0);
	EXPECT_EQ(r.Texture(), "texture HP1");
}

} // namespace
