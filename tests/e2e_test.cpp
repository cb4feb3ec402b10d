// The real program on a pseudo-terminal, with its real pauses, in a game
// folder: two whole runs, English after the language fallback and German
// through the sub-design menu, their screens and the picture's opener.
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display.h"
#include "game.h"
#include "pseudoterminal.h"

namespace {

using std::string;

const string clear = "\033[H\033[2J\033[3J";

// A stocked game with a stand-in opener on PATH, on a desktop that only it
// needs: a Wayland socket that answers, and no more.
struct Game : TempGame {
	Server wayland;
	Game() : TempGame(true), wayland(root + "/wayland-0", Server::WAYLAND)
	{
		EXPECT_NE(wayland.fd, -1);
		EXPECT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
		EXPECT_TRUE(PutOpener(root + "/bin", root + "/opened"));
	}
	string Screen() const { return root + screen; }
	Term Run() const
	{
		return Start({SWITCHER}, root + "/Switcher",
		             {"PATH=" + root + "/bin:" + getenv("PATH"), "DISPLAY=",
		              "WAYLAND_DISPLAY=" + root + "/wayland-0"});
	}
};

TEST(EndToEnd, EnglishAfterTheFallback)
{
	Game g;
	const double t0 = Clock();
	Term t = g.Run();
	ASSERT_TRUE(Await(t, "INPUT: ", 10)) << t.seen;
	Type(t, "3\n");
	ASSERT_TRUE(Await(t, "PRESS SPACE.", 10)) << t.seen;
	// A key typed before the wait turns echo off would be echoed.
	ASSERT_TRUE(Waiting(t));
	Type(t, "k");
	ASSERT_TRUE(Await(t, "Choice: ", 30)) << t.seen;
	Type(t, "2\n");
	ASSERT_TRUE(Await(t, "Your choice: ", 10)) << t.seen;
	Type(t, "3\n");
	ASSERT_TRUE(Await(t, "[Y\\N]? ", 10)) << t.seen;
	Type(t, "y\n");
	EXPECT_EQ(Finish(t), 0);

	EXPECT_GE(Clock() - t0, 19.0) << "the pauses of 2, 15 and 2 seconds";
	EXPECT_NE(t.seen.find("PRESS SPACE.Loading Program...\r\n"), string::npos) << t.seen;
	EXPECT_NE(t.seen.find(clear + "Applying the selected Design:GTA V Style.\r\n\r\n\r\n"
	                              "Design changed successfully!\r\n"),
	          string::npos)
		<< t.seen;
	EXPECT_EQ(t.seen.substr(t.seen.rfind(clear)),
	          clear + "Thank you for using this Software\r\nProgrammed by Quillmoor\r\n");
	EXPECT_EQ(Slurp(g.Screen()), "texture V");
	EXPECT_TRUE(WaitUntil("the opener is given the picture", 5,
	                      [&] { return access((g.root + "/opened").c_str(), F_OK) == 0; }));
	EXPECT_EQ(Slurp(g.root + "/opened"), "files/ZK7/Ostrivane/V.jpg\n");
}

TEST(EndToEnd, GermanSubDesign)
{
	Game g;
	Term t = g.Run();
	ASSERT_TRUE(Await(t, "INPUT: ", 10)) << t.seen;
	Type(t, "2\n");
	size_t at = Await(t, "Auswahl: ", 30);
	ASSERT_TRUE(at) << t.seen;
	Type(t, "2\n");
	ASSERT_TRUE(Await(t, "Ihre Auswahl: ", 10)) << t.seen;
	Type(t, "4\n");
	ASSERT_TRUE(Await(t, "Auswahl: ", 10, at)) << t.seen;
	Type(t, "b\n");
	ASSERT_TRUE(Await(t, "[J\\N]? ", 10)) << t.seen;
	Type(t, "n\n");
	EXPECT_EQ(Finish(t), 0);

	EXPECT_NE(t.seen.find(clear + "* Das Design wurde erfolgreich geaendert:\r\n"
	                              "NFS HP Polizei Style.\r\n\r\n\r\nDesign geaendert!\r\n"),
	          string::npos)
		<< t.seen;
	EXPECT_EQ(t.seen.substr(t.seen.rfind(clear)),
	          clear + "Danke, dass Sie haben dieser Software gerannt!\r\nProgramm von Quillmoor\r\n");
	EXPECT_EQ(Slurp(g.Screen()), "texture HP2");
	EXPECT_NE(access((g.root + "/opened").c_str(), F_OK), 0) << "no preview was asked for";
}

} // namespace
