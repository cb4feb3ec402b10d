// A launch of the Windows build under Wine (launch.cpp): the rest of its
// command line handed on as given, the design in place settled, a bare
// name found where the launch starts; and, on a desktop of the test's own,
// started as a launcher starts it, no console left behind the game.
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop.h"
#include "wine.h"

namespace {

// A launch hands the rest of its command line on as it was given, spaces,
// quotes, % and ! and letters beyond ASCII, to the game, which starts in
// the launcher's folder with the environment the switcher was given (not
// the copy's COPYCMD), even though the game holds the texture: the switch
// is said to have failed, in the menus' words, and the game's status is
// the run's.
TEST(Wine, LaunchStartsTheGameAsGiven)
{
	TempGame g(true);
	const string &root = g.root;
	const string switcher = root + "/Switcher/screen-switcher.exe", game = root + "/Game/stand in.exe";
	ASSERT_EQ(system(("mkdir '" + root + "/Game' '" + root + "/Launcher' && cp '" +
	                  getenv("SWITCHER_PROGRAM") + "' '" + switcher + "' && cp '" +
	                  getenv("SWITCHER_STANDIN") + "' '" + game + "'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	const string command = "\"" + Windows(game) + "\"  \"a b\"\tq\\\"uote  50%  !x!  Gr\xc3\xbc\xc3\x9f" "e  \"\"  x\"\"y ";
	const string line = "\"" + Windows(switcher) + "\"  --lang=de --random  -- " + command;
	Helper holder({getenv("SWITCHER_HOLD"), root + screen}, "held");
	ASSERT_TRUE(holder.ready) << NOT_READY << holder.why;

	char outname[] = "/tmp/launch-out.XXXXXX", errname[] = "/tmp/launch-err.XXXXXX";
	const int out = mkstemp(outname), err = mkstemp(errname), null = open("/dev/null", O_RDONLY);
	ASSERT_TRUE(out != -1 && err != -1 && null != -1) << NOT_READY;
	unlink(outname);
	unlink(errname);
	const int pid = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_STANDIN"), "start"},
	                      {.env = {"SWITCHER_LINE=" + line, "SWITCHER_MARKER=here", "COPYCMD"},
	                       .dir = root + "/Launcher", .in = null, .out = out, .err = err})
	                    .pid;
	ASSERT_NE(pid, -1) << NOT_READY;
	const int st = Reap(pid, 120);
	string said[2];
	for (int i : {0, 1}) {
		const int fd = i ? err : out;
		char buf[4096];
		ssize_t n;
		lseek(fd, 0, SEEK_SET);
		while ((n = read(fd, buf, sizeof buf)) > 0)
			said[i].append(buf, n);
		close(fd);
	}
	close(null);

	ASSERT_NE(st, -1) << "the launch did not end within 120 s: killed";
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st << "\n" << said[0] << said[1];
	EXPECT_EQ(said[0], "line: " + command + "\n"
	                   "arg: a b\narg: q\"uote\narg: 50%\narg: !x!\narg: Gr\xc3\xbc\xc3\x9f" "e\narg: \narg: xy\n"
	                   "folder: " + Windows(root + "/Launcher") + "\n"
	                   "marker: here\nCOPYCMD: (none)\n");
	EXPECT_EQ(said[1], "FEHLER! Das Design konnte nicht kopiert werden.\r\n"
	                   + Windows(root + screen) + ": Von einem anderen Programm benutzt\r\n"
	                   "Schliessen Sie das Spiel und starten Sie den Switcher dann erneut.\r\n");
	EXPECT_EQ(Slurp(root + screen), "original");
}

// A launch that asks for the design in place copies nothing, but where an
// earlier switch waits beside it to be settled: that run's old texture
// goes, as after any copy.
TEST(Wine, LaunchOfTheDesignInPlaceSettlesFirst)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_TRUE(Put(root + screen, "texture IV") && Put(root + screen + ".screen-switcher-old", "original") &&
	            Put(root + "/Switcher/screen-switcher.exe", Slurp(getenv("SWITCHER_PROGRAM"))))
		<< NOT_READY;
	int st;
	const string said = Shell("cd '" + root + "' && '" + getenv("SWITCHER_RUNNER") +
	                              "' Switcher/screen-switcher.exe --design IV --lang en 2>&1 </dev/null",
	                          &st);
	EXPECT_EQ(st, 0) << said;
	EXPECT_EQ(said, "Design in place: IV - GTA IV Style.\r\n");
	EXPECT_EQ(Slurp(root + screen), "texture IV");
	EXPECT_EQ(Files(root + textures), std::vector<string>{"Screen.ptx"});
}

// A command named without a folder, as a shortcut's target names the game
// with "Start in" its folder: looked for in the folder the launch starts
// in, never in the switcher's own; one not found is said, with how to
// name it.
struct Bare {
	const char *name;
	const char *game;  // the folder the game lies in
	const char *from;  // the folder the launch starts in
	int status;
	const char *err;
	const char *options = "--design 2";  // before the game's name
	const char *texture = "texture IV";  // Screen.ptx after
};

void PrintTo(const Bare &b, std::ostream *os)
{
	*os << b.name;
}

class BareName : public ::testing::TestWithParam<Bare> {};

TEST_P(BareName, FoundWhereTheLaunchStarts)
{
	const Bare &b = GetParam();
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(system(("mkdir -p '" + root + "/Launcher' && cp '" + getenv("SWITCHER_PROGRAM") + "' '" + root +
	                  "/Switcher/screen-switcher.exe' && cp '" + getenv("SWITCHER_STANDIN") + "' '" + root + "/" +
	                  b.game + "/game.exe'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	const int said = open((root + "/said").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_TRUE(null != -1 && said != -1) << NOT_READY;
	const int pid = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_STANDIN"), "start"},
	                      {.env = {"SWITCHER_LINE=\"" + Windows(root) + "\\Switcher\\screen-switcher.exe\" " +
	                                   b.options + " game.exe"},
	                       .dir = root + "/" + b.from, .in = null, .out = said, .err = said})
	                    .pid;
	close(null);
	close(said);
	ASSERT_NE(pid, -1) << NOT_READY;
	const int st = Reap(pid, 60);
	const string out = Slurp(root + "/said");
	ASSERT_NE(st, -1) << "the launch did not end within 60 s: killed";
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == b.status) << "status " << st << "\n" << out;
	EXPECT_EQ(out.find("folder: " + Windows(root + "/" + b.from) + "\n") != string::npos, b.status == 7) << out;
	EXPECT_NE(out.find(b.err), string::npos) << out;
	EXPECT_EQ(Slurp(root + screen), b.texture);
}

const Bare bare[] = {
	{.name = "in_the_folder_the_launch_starts_in", .game = "Launcher", .from = "Launcher", .status = 7,
	 .err = ""},
	{.name = "never_in_the_switcher_s_own_folder", .game = "Switcher", .from = "Switcher", .status = 127,
	 .err = "screen-switcher: game.exe: command not found\r\n"
	        "Name it by its full path, or as .\\game.exe in the folder the launch starts in.\r\n"},
	// NAME forgotten: a word that is no design is no value of --design,
	// and the game, named as the README names it, starts all the same.
	{.name = "a_design_s_name_forgotten_before_the_game", .game = "Launcher", .from = "Launcher",
	 .status = 7, .err = "", .options = "--design", .texture = "original"},
};

INSTANTIATE_TEST_SUITE_P(Wine, BareName, ::testing::ValuesIn(bare),
                         [](const ::testing::TestParamInfo<Bare> &i) { return string(i.param.name); });

// The Windows build under Wine, started by a launcher as a shortcut, Steam
// or a game launcher starts it (launcher.cpp): in a console of its own, or
// with none at all, before a windowed game (window.cpp) that it starts by
// its name alone, from the folder the launch starts in. While the game
// runs, no console window of the switcher's is left, and the game outlives
// a close of every other window; its status reaches the launcher. A failed
// switch's words are on the console a while before the game starts, and a
// player who presses Ctrl+C there meanwhile does not keep the game from
// starting. (A close of that console does not either on Windows, which
// tells the run; Wine ends every process of a console that closes, at
// once.) With no console, COPY gets none either: no window comes up while
// it writes.
struct Start {
	const char *name;
	const char *how;    // new: a console of its own; detached: none
	bool fails;         // Screen.ptx write-protected: the switch fails
	long long design;   // the size of V.ptx, the design asked for
	bool interrupted = false;  // the player presses Ctrl+C once the failure shows
};

void PrintTo(const Start &s, std::ostream *os)
{
	*os << s.name;
}

class Launched : public OnADesktop, public ::testing::WithParamInterface<Start> {};

// The windows on the display that Wine's console host shows.
std::vector<string> Consoles(const Desktop &desktop)
{
	std::istringstream tree(Shell(desktop.In("xwininfo -root -tree 2>/dev/null")));
	std::vector<string> found;
	for (string line; std::getline(tree, line);)
		if (line.find("(\"conhost.exe\"") != string::npos)
			found.push_back(line.substr(line.find_first_not_of(' ')));
	return found;
}

TEST_P(Launched, NoConsoleLeftBehindTheGame)
{
	const Start &k = GetParam();
	if (!getenv("SWITCHER_RUNNER"))
		GTEST_SKIP() << "a console window is Windows'";
	TempGame g(true);
	const string &root = g.root;
	const string v = root + assets + "V.ptx", quit = root + "/quit", out = root + "/launcher.out",
	             started = root + "/started";
	ASSERT_TRUE(Room(static_cast<unsigned long long>(k.design) * 2 + (1 << 20)))
		<< NOT_READY "too little room in /tmp";
	ASSERT_EQ(system(("mkdir '" + root + "/Launcher' && cp '" + getenv("SWITCHER_PROGRAM") + "' '" +
	                  root + "/Switcher/screen-switcher.exe' && cp '" + getenv("SWITCHER_WINDOW") + "' '" +
	                  root + "/Launcher/game.exe' && truncate -s " + std::to_string(k.design) + " '" + v + "'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	if (k.fails) {
		ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0) << NOT_READY;
	}
	const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	const int said = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_TRUE(null != -1 && said != -1) << NOT_READY;
	// A Wine server of its own, whose desktop process shows the console and
	// the game on this test's display, not another test's.
	const Prefix prefix(root);
	ASSERT_TRUE(prefix.ready) << NOT_READY "no Wine prefix of the case's own";
	std::vector<string> env = desktop.env;
	env.push_back("WINEPREFIX=" + prefix.path);
	env.push_back("SWITCHER_LINE=\"" + Windows(root) + "\\Switcher\\screen-switcher.exe\" --design V game.exe " +
	              Windows(started));
	env.push_back("SWITCHER_QUIT=" + Windows(quit));
	std::vector<string> argv = {getenv("SWITCHER_RUNNER"), getenv("SWITCHER_LAUNCHER"), k.how};
	if (k.fails)
		argv.push_back("could not be copied");
	if (k.interrupted)
		argv.push_back("ctrl-c");
	const pid_t pid = Spawn(argv, {.env = env, .dir = root + "/Launcher", .in = null, .out = said, .err = said}).pid;
	close(said);
	close(null);
	ASSERT_NE(pid, -1) << NOT_READY;

	// Until the game shows: no console at all where there was none.
	string game;
	std::vector<string> seen;
	const double until = Clock() + 60;
	while (game.empty() && Clock() < until && waitpid(pid, nullptr, WNOHANG) == 0) {
		if (string(k.how) == "detached")
			for (const string &w : Consoles(desktop))
				seen.push_back(w);
		game = desktop.Window("Stand-in game", 0.1);
	}
	EXPECT_EQ(seen, std::vector<string>{}) << "a console came up with no console to start from";
	ASSERT_FALSE(game.empty()) << "the game's window did not come up within 60 s: " << Slurp(out);

	// While it runs, no console window of the switcher's.
	const std::vector<string> left = Consoles(desktop);
	EXPECT_EQ(left, std::vector<string>{}) << "a console window stays behind the game";
	for (const string &w : left)
		Shell(desktop.In("xdotool windowclose " + w.substr(0, w.find(' ')) + " 2>/dev/null"));
	EXPECT_EQ(desktop.Window("Stand-in game", 2), game) << "the game ended with a console window closed";
	EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the launcher got a status while the game runs";

	ASSERT_TRUE(Put(quit, "")) << NOT_READY;
	const int st = Reap(pid, 60);
	ASSERT_NE(st, -1) << "the launcher did not end within 60 s of the game's end: killed";
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << "status " << st << ": " << Slurp(out);
	const string launched = Slurp(out);
	if (k.fails) {
		// The words stay 5 s: were they seen only at once, or the
		// launcher kept from looking by a loaded machine for 2.5 s, the
		// game would start less than that after.
		unsigned long long shown = 0, game = 0;
		EXPECT_EQ(sscanf(launched.c_str(), "shown at %llu\nstatus 7\n", &shown), 1)
			<< "the failure's words were not on the console before the game: " << launched;
		ASSERT_EQ(sscanf(Slurp(started).c_str(), "%llu", &game), 1) << NOT_READY "the game's time";
		// Ctrl+C ends the wait: the words were read.
		if (!k.interrupted) {
			EXPECT_GE(game, shown + 2500) << "the game started " << game - shown << " ms after the words";
		}
	} else {
		EXPECT_EQ(launched, "status 7\n");
	}
	struct stat st2;
	ASSERT_EQ(stat((root + screen).c_str(), &st2), 0);
	EXPECT_EQ(st2.st_size, k.fails ? static_cast<off_t>(strlen("original")) : static_cast<off_t>(k.design));
	unlink((root + screen).c_str());
}

const Start starts[] = {
	{.name = "a_console_of_its_own", .how = "new", .fails = false, .design = 1},
	{.name = "a_console_of_its_own_and_a_failed_switch", .how = "new", .fails = true, .design = 1},
	// A player who presses Ctrl+C on the window that shows the failure, in
	// the 5 s it stays, must not keep the game from starting.
	{.name = "a_failed_switch_and_ctrl_c_on_its_console", .how = "new", .fails = true, .design = 1,
	 .interrupted = true},
	// COPY writes long enough to be seen in a window of its own.
	{.name = "no_console", .how = "detached", .fails = false, .design = 1LL << 30},
};

INSTANTIATE_TEST_SUITE_P(OnADesktop, Launched, ::testing::ValuesIn(starts),
                         [](const ::testing::TestParamInfo<Start> &i) { return string(i.param.name); });

} // namespace
