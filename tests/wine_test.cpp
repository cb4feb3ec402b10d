// The Windows build under Wine, with its real pauses, in a game folder:
// the command interpreter carries out CLS, COPY and PAUSE. Input comes
// from a pipe, as from a script.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"

namespace {

using std::string;

const string screen = "/Autos/ZK7_Ostrivane/Textures/Screen.ptx";
const string assets = "/Switcher/files/ZK7/Ostrivane/";

bool Has(const string &out, const string &text)
{
	return out.find(text) != string::npos;
}

bool EndsWith(const string &out, const string &text)
{
	return out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
}

// The key wait after the wrong language key takes nothing of what is
// pending; COPY overwrites without asking, whatever the player's COPYCMD;
// a missing picture is said and the run ends well.
TEST(Wine, CopiesThroughTheInterpreter)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "V.jpg").c_str()), 0);
	Outcome o = Switch("3 2\n3\ny\n", {"COPYCMD=/-Y"}, root + "/Switcher");

	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "INPUT: \r\nERROR! USING ENGLISH LANUAGE AS DEFAULT! PRESS SPACE."
	                       "Loading Program...\r\n"))
		<< o.out;
	EXPECT_TRUE(Has(o.out, "Applying the selected Design:GTA V Style.\r\n\r\n\r\n"
	                       "Design changed successfully!\r\n"
	                       "Do you want to see the texture[Y\\N]? \r\n"
	                       "ERROR! The picture could not be opened.\r\n"
	                       "files\\ZK7\\Ostrivane\\V.jpg: No such file or folder\r\n"
	                       "Press any key to continue."))
		<< o.out;
	EXPECT_TRUE(EndsWith(o.out, "Thank you for using this Software\r\nProgrammed by Quillmoor\r\n"))
		<< o.out;
	EXPECT_EQ(Slurp(root + screen), "texture V");
}

TEST(Wine, NamesAMissingTexture)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "DS.ptx").c_str()), 0);
	Outcome o = Switch("2\n2\n5\nj\n", {}, root + "/Switcher");

	EXPECT_EQ(o.status, 2) << o.out;
	EXPECT_TRUE(Has(o.out, "Ihre Auswahl: \r\n"
	                       "FEHLER! Das Design konnte nicht kopiert werden.\r\n"
	                       "files\\ZK7\\Ostrivane\\DS.ptx: Datei oder Ordner nicht gefunden\r\n"
	                       "Druecken Sie eine beliebige Taste."
	                       "Danke, dass Sie haben dieser Software gerannt!\r\n"
	                       "Programm von Quillmoor\r\n"))
		<< o.out;
	EXPECT_FALSE(Has(o.out, "erfolgreich")) << o.out;
	EXPECT_FALSE(Has(o.out, "[J\\N]")) << o.out;
	EXPECT_TRUE(EndsWith(o.out, "Programm von Quillmoor\r\n")) << o.out;
	EXPECT_EQ(Slurp(root + screen), "original");
}

// Wine shows a file without write permission as read-only: COPY is not
// run, and the texture stays.
TEST(Wine, RefusesAReadOnlyTexture)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0);
	Outcome o = Switch("1\n2\n2\n", {}, root + "/Switcher");

	EXPECT_EQ(o.status, 2) << o.out;
	EXPECT_TRUE(Has(o.out, "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
	                       "ERROR! The design could not be copied.\r\n"
	                       "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: Permission denied\r\n"
	                       "Press any key to continue."
	                       "Thank you for using this Software\r\n"))
		<< o.out;
	EXPECT_FALSE(Has(o.out, "successfully")) << o.out;
	EXPECT_EQ(Slurp(root + screen), "original");
}

} // namespace
