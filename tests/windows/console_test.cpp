// Whole runs of the Windows build under Wine, in a game folder, the
// command interpreter carrying out CLS, COPY and PAUSE (console.cpp,
// interpreter.cpp), with input from a pipe, as from a script: the key wait,
// COPY that never asks, a missing picture, a missing texture.

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// The key wait after the wrong language key takes nothing of what is
// pending; COPY overwrites without asking, whatever the player's COPYCMD;
// a missing picture is said and the run ends well.
TEST(Wine, CopiesThroughTheInterpreter)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "V.jpg").c_str()), 0) << NOT_READY;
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
	                       "Start the switcher from its own folder beside the game's Autos "
	                       "folder, with files\\ZK7\\Ostrivane below it.\r\n"
	                       "Press any key to continue."))
		<< o.out;
	EXPECT_TRUE(EndsWith(o.out, "Thank you for using this Software\r\nProgrammed by Quillmoor\r\n"))
		<< o.out;
	EXPECT_EQ(Slurp(root + screen), "texture V");
	EXPECT_EQ(Files(root + textures), std::vector<string>{"Screen.ptx"});
}

TEST(Wine, NamesAMissingTexture)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "DS.ptx").c_str()), 0) << NOT_READY;
	Outcome o = Switch("2\n2\n5\nj\n", {}, root + "/Switcher");

	EXPECT_EQ(o.status, 2) << o.out;
	EXPECT_TRUE(Has(o.out, "Ihre Auswahl: \r\n"
	                       "FEHLER! Das Design konnte nicht kopiert werden.\r\n"
	                       "files\\ZK7\\Ostrivane\\DS.ptx: Datei oder Ordner nicht gefunden\r\n"
	                       "Starten Sie den Switcher aus seinem eigenen Ordner neben dem Ordner "
	                       "Autos des Spiels, mit files\\ZK7\\Ostrivane darin.\r\n"
	                       "Druecken Sie eine beliebige Taste."
	                       "Danke, dass Sie haben dieser Software gerannt!\r\n"
	                       "Programm von Quillmoor\r\n"))
		<< o.out;
	EXPECT_FALSE(Has(o.out, "erfolgreich")) << o.out;
	EXPECT_FALSE(Has(o.out, "[J\\N]")) << o.out;
	EXPECT_TRUE(EndsWith(o.out, "Programm von Quillmoor\r\n")) << o.out;
	EXPECT_EQ(Slurp(root + screen), "original");
}

} // namespace
