// The switcher as a game's launch option: the real program, placed in the
// switcher's folder of a game of the test's own and started from another
// folder with no terminal (input from the null device, no TERM), as a
// launcher starts it. Each case: its command line, what it says on
// standard output and on standard error, its status, and Screen.ptx after.
// The stand-in game (standin.cpp) says its arguments, its folder and its
// marker, and ends with 7.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"

namespace {

using std::string;

struct Said {
	int status = -1;
	string out, err;
};

// A stocked game with the switcher in its folder, and a folder Launcher
// beside Autos to start it from, as a launcher starts a game in its own.
struct Game : TempGame {
	string program = root + "/Switcher/screen-switcher";
	string from = root + "/Launcher";
	Game() : TempGame(true)
	{
		const string bytes = Slurp(SWITCHER);
		const int fd = open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
		Check(fd != -1 && !bytes.empty() &&
		          write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
		          close(fd) == 0,
		      "placing the switcher");
		Check(mkdir(from.c_str(), 0755) == 0, "mkdir");
	}
	// Runs the switcher with args and env (NAME=VALUE, or NAME to unset),
	// with no terminal, from the folder Launcher.
	Said Run(const std::vector<string> &args, std::vector<string> env = {}) const
	{
		char outname[] = "/tmp/launch-out.XXXXXX", errname[] = "/tmp/launch-err.XXXXXX";
		const int out = mkstemp(outname), err = mkstemp(errname);
		const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
		Check(out != -1 && err != -1 && null != -1, "mkstemp");
		unlink(outname);
		unlink(errname);
		std::vector<string> argv = {program};
		argv.insert(argv.end(), args.begin(), args.end());
		env.insert(env.begin(), {"TERM", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "SWITCHER_MARKER"});
		const int pid = Spawn(argv, {.env = env, .dir = from, .in = null, .out = out, .err = err}).pid;
		Check(pid != -1, "starting the switcher");
		Said s;
		const int st = Reap(pid, 60);
		EXPECT_NE(st, -1) << "the switcher did not end within 60 s: killed";
		s.status = st == -1 ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		for (auto [fd, text] : {std::pair{out, &s.out}, std::pair{err, &s.err}}) {
			char buf[4096];
			ssize_t n;
			Check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
			while ((n = read(fd, buf, sizeof buf)) > 0)
				text->append(buf, n);
			close(fd);
		}
		close(null);
		return s;
	}
};

const string tryhelp = "Try: screen-switcher --help\n";
const string english = "Design in place: ";
const string german = "Design jetzt: ";
const string readonly = "ERROR! The design could not be copied.\n"
                        "{root}/Autos/ZK7_Ostrivane/Textures/Screen.ptx: Permission denied\n"
                        "Your user needs the right to write the file or folder named above.\n";
// --list, the one in place marked, and in German with none in place and
// files that can't be copied.
const string list = "   1  Off  Screen turned off.\n"
                    "   2  IV   GTA IV Style.\n"
                    "   3  V    GTA V Style.\n"
                    "   4  HP1  NFS HP Driver Style.\n"
                    "*  5  HP2  NFS HP Police Style.\n"
                    "   6  DS   DS Style.\n"
                    "   7  UC   UC Style.\n"
                    "   8  HN   HN Style.\n"
                    "   9  N    Retro' Style.\n"
                    "  10  F1   F1 Style.\n";
const string unmarked = string(list).replace(list.find("*  5"), 1, " ");
const string liste = "   1  Off  Kein Design.\n"
                     "   2  IV   GTA IV Style.\n"
                     "   3  V    GTA V Style. (seine Datei fehlt)\n"
                     "   4  HP1  NFS HP Fahrer Style.\n"
                     "   5  HP2  NFS HP Polizei Style.\n"
                     "   6  DS   DS Style.\n"
                     "   7  UC   UC Style. (seine Datei kann nicht kopiert werden)\n"
                     "   8  HN   HN Style.\n"
                     "   9  N    Alt Style.\n"
                     "  10  F1   F1 Style.\n"
                     "(keines der zehn Designs ist jetzt da)\n";
// What the stand-in says after its arguments, started from Launcher.
const string there = "folder: {root}/Launcher\nmarker: here\n";

// What a case starts from: a stocked game, and then
enum Setup {
	STOCKED,
	HP2_IN_PLACE,   // Screen.ptx design HP2's, and write-protected: a copy would fail
	READ_ONLY,      // Screen.ptx write-protected
	NO_DESIGN_V,    // V.ptx missing
	UNCOPYABLE,     // V.ptx missing and UC.ptx empty
	ONLY_V,         // no design's texture but V.ptx
	ONLY_HP2,       // HP2 in place, and no other design's texture
	NO_DESIGNS,     // no design's texture at all
	SCREEN_LOOP,    // Screen.ptx a link to itself: it can't be read
	UNRUNNABLE,     // notes.txt, no program
	SCRIPT,         // script, a shell script without #! the user may run
};

struct Line {
	const char *name;
	std::vector<string> args;
	std::vector<string> env = {};
	Setup setup;
	int status;
	string out = "", err = "";
	string texture;        // Screen.ptx after
	bool begins = false;   // out need only begin with the text given
};

void PrintTo(const Line &l, std::ostream *os)
{
	*os << l.name;
}

// A game's words after the switcher's: its arguments, started from Launcher.
const string game = "arg: -windowed\n" + there;

const Line lines[] = {
	// Every option and spelling.
	{.name = "design_by_stem", .args = {"--design", "HP2"}, .setup = STOCKED, .status = 0,
	 .out = english + "HP2 - NFS HP Police Style.\n", .texture = "texture HP2"},
	{.name = "design_in_any_case_after_equals", .args = {"--design=hp1"}, .setup = STOCKED, .status = 0,
	 .out = english + "HP1 - NFS HP Driver Style.\n", .texture = "texture HP1"},
	{.name = "design_by_number", .args = {"--design", "10"}, .setup = STOCKED, .status = 0,
	 .out = english + "F1 - F1 Style.\n", .texture = "texture F1"},
	{.name = "design_in_place_is_not_copied_again", .args = {"--design", "5", "{game}", "-windowed"},
	 .setup = HP2_IN_PLACE, .status = 7, .out = "Design in place already: HP2 - NFS HP Police Style.\n" + game,
	 .texture = "texture HP2"},
	{.name = "lang_de", .args = {"--lang", "de", "--design", "off"}, .setup = STOCKED, .status = 0,
	 .out = german + "Off - Kein Design.\n", .texture = "texture Off"},
	{.name = "lang_after_equals_wins_over_locale", .args = {"--design", "N", "--lang=EN"},
	 .env = {"LANG=de_DE.UTF-8"}, .setup = STOCKED, .status = 0,
	 .out = english + "N - Retro' Style.\n", .texture = "texture N"},
	{.name = "lang_as_a_locale_names_it", .args = {"--lang", "de-DE.UTF-8", "--design", "N"},
	 .setup = STOCKED, .status = 0, .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "lang_in_capitals", .args = {"--lang=DE", "--design", "N"}, .setup = STOCKED, .status = 0,
	 .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "locale_LANG", .args = {"--design", "N"}, .env = {"LANG=de_DE.UTF-8"}, .setup = STOCKED,
	 .status = 0, .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "locale_LC_MESSAGES_before_LANG", .args = {"--design", "N"},
	 .env = {"LANG=en_US.UTF-8", "LC_MESSAGES=de_AT"}, .setup = STOCKED, .status = 0,
	 .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "locale_LC_ALL_first", .args = {"--design", "N"},
	 .env = {"LANG=de_DE.UTF-8", "LC_MESSAGES=de_DE", "LC_ALL=C.UTF-8"}, .setup = STOCKED, .status = 0,
	 .out = english + "N - Retro' Style.\n", .texture = "texture N"},
	{.name = "LANGUAGE_before_the_locale", .args = {"--design", "N"},
	 .env = {"LANGUAGE=de:en", "LANG=en_US.UTF-8"}, .setup = STOCKED, .status = 0,
	 .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "LANGUAGE_its_first_language_spoken", .args = {"--design", "N"},
	 .env = {"LANGUAGE=fr_FR:de_CH", "LANG=fr_FR.UTF-8"}, .setup = STOCKED, .status = 0,
	 .out = german + "N - Alt Style.\n", .texture = "texture N"},
	{.name = "LANGUAGE_not_in_the_C_locale", .args = {"--design", "N"},
	 .env = {"LANGUAGE=de", "LC_ALL=C"}, .setup = STOCKED, .status = 0,
	 .out = english + "N - Retro' Style.\n", .texture = "texture N"},
	{.name = "list_marks_the_design_in_place", .args = {"--list"}, .setup = HP2_IN_PLACE, .status = 0,
	 .out = list + "(* the design in place)\n", .texture = "texture HP2"},
	{.name = "list_marks_files_that_cant_be_copied", .args = {"--list", "--lang", "de"},
	 .setup = UNCOPYABLE, .status = 0, .out = liste, .texture = "original"},
	{.name = "list_says_a_texture_it_cant_read", .args = {"--list"}, .setup = SCREEN_LOOP, .status = 0,
	 .out = unmarked,
	 .err = "The texture in place could not be read.\n"
	        "{root}/Autos/ZK7_Ostrivane/Textures/Screen.ptx: Too many levels of symbolic links\n"
	        "The links on the path named above lead in a circle: replace one of them with a real "
	        "folder or file.\n",
	 .texture = ""},
	{.name = "help", .args = {"--help"}, .setup = STOCKED, .status = 0,
	 .out = "Usage: screen-switcher --random [--lang en|de] [--] [COMMAND [ARG]...]\n",
	 .texture = "original", .begins = true},
	{.name = "help_in_german", .args = {"--help"}, .env = {"LANG=de_CH"}, .setup = STOCKED, .status = 0,
	 .out = "Aufruf: screen-switcher --random", .texture = "original", .begins = true},
	{.name = "version", .args = {"--version"}, .setup = STOCKED, .status = 0,
	 .out = "screen-switcher " VERSION "\n", .texture = "original"},

	// A usage error: said with a pointer to --help, nothing changed; with
	// a command, the game starts all the same, with its own arguments, as
	// a launcher must see it start; without, the status is 64.
	{.name = "no_design_asked_for", .args = {"{game}", "-windowed"}, .setup = STOCKED, .status = 7,
	 .out = game, .err = "screen-switcher: say --random, --design NAME or --list\n" + tryhelp,
	 .texture = "original"},
	{.name = "misspelt_option_and_its_value", .args = {"--desing", "HP2", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game,
	 .err = "screen-switcher: unknown option: --desing\n" + tryhelp, .texture = "original"},
	{.name = "misspelt_option_and_its_value_alone", .args = {"--desing", "HP2"}, .setup = STOCKED,
	 .status = 64, .err = "screen-switcher: unknown option: --desing\n" + tryhelp, .texture = "original"},
	{.name = "no_such_design", .args = {"--design", "HP-2", "{game}", "-windowed"}, .setup = STOCKED,
	 .status = 7, .out = game, .err = "screen-switcher: no such design: HP-2\n" + tryhelp,
	 .texture = "original"},
	{.name = "no_such_design_alone", .args = {"--design", "HP-2"}, .setup = STOCKED, .status = 64,
	 .err = "screen-switcher: no such design: HP-2\n" + tryhelp, .texture = "original"},
	{.name = "a_path_is_no_design", .args = {"--design", "{game}", "-windowed"}, .setup = STOCKED,
	 .status = 7, .out = game, .err = "screen-switcher: missing value for: --design\n" + tryhelp,
	 .texture = "original"},
	{.name = "a_path_not_there_is_no_design", .args = {"--design", "./not-here/game", "-windowed"},
	 .setup = STOCKED, .status = 127,
	 .err = "screen-switcher: missing value for: --design\n" + tryhelp +
	        "screen-switcher: ./not-here/game: command not found\n",
	 .texture = "original"},
	{.name = "missing_value", .args = {"--design"}, .setup = STOCKED, .status = 64,
	 .err = "screen-switcher: missing value for: --design\n" + tryhelp, .texture = "original"},
	{.name = "a_program_is_no_value", .args = {"--random", "--lang", "env", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game, .err = "screen-switcher: missing value for: --lang\n" + tryhelp,
	 .texture = "original"},
	{.name = "empty_value", .args = {"--design=", "{game}", "-windowed"}, .setup = STOCKED, .status = 7,
	 .out = game, .err = "screen-switcher: missing value for: --design\n" + tryhelp, .texture = "original"},
	{.name = "unknown_option_before_the_game", .args = {"--random", "-windowed", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game,
	 .err = "screen-switcher: unknown option: -windowed\n" + tryhelp, .texture = "original"},
	{.name = "unknown_option_alone", .args = {"--random", "-windowed"}, .setup = STOCKED, .status = 64,
	 .err = "screen-switcher: unknown option: -windowed\n" + tryhelp, .texture = "original"},
	{.name = "a_design_without_its_option", .args = {"--random", "HP2", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game,
	 .err = "screen-switcher: a value without its option: HP2\n" + tryhelp, .texture = "original"},
	{.name = "an_empty_word_before_the_game", .args = {"--random", "", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game,
	 .err = "screen-switcher: a value without its option\n" + tryhelp, .texture = "original"},
	{.name = "a_flag_with_a_value", .args = {"--random=3"}, .setup = STOCKED, .status = 64,
	 .err = "screen-switcher: unknown option: --random=3\n" + tryhelp, .texture = "original"},
	{.name = "no_such_design_in_german", .args = {"--design=HP3", "--lang=de"}, .setup = STOCKED,
	 .status = 64, .err = "screen-switcher: kein solches Design: HP3\nMehr mit: screen-switcher --help\n",
	 .texture = "original"},
	{.name = "two_designs", .args = {"--random", "--design", "3", "{game}", "-windowed"}, .setup = STOCKED,
	 .status = 7, .out = game, .err = "screen-switcher: one design at most: --design\n" + tryhelp,
	 .texture = "original"},
	{.name = "random_twice", .args = {"--random", "--random"}, .setup = STOCKED, .status = 64,
	 .err = "screen-switcher: given twice: --random\n" + tryhelp, .texture = "original"},
	{.name = "lang_twice", .args = {"--lang=de", "--lang", "en", "--random"}, .setup = STOCKED,
	 .status = 64, .err = "screen-switcher: given twice: --lang\n" + tryhelp, .texture = "original"},
	{.name = "no_such_language", .args = {"--random", "--lang", "fr", "{game}", "-windowed"},
	 .setup = STOCKED, .status = 7, .out = game,
	 .err = "screen-switcher: no such language (en, de): fr\n" + tryhelp, .texture = "original"},
	{.name = "list_with_a_command", .args = {"--list", "{game}", "-windowed"}, .setup = STOCKED,
	 .status = 7, .out = game, .err = "screen-switcher: no other option or command with: --list\n" + tryhelp,
	 .texture = "original"},

	// --random draws among the designs it can copy, other than the one in
	// place.
	{.name = "random_with_one_design_that_can_be_copied", .args = {"--lang", "de_DE", "--random", "{game}", "-windowed"},
	 .setup = ONLY_V, .status = 7, .out = german + "V - GTA V Style.\n" + game, .texture = "texture V"},
	{.name = "random_with_no_other_design", .args = {"--random", "{game}", "-windowed"}, .setup = ONLY_HP2,
	 .status = 7, .out = game,
	 .err = "screen-switcher: no other design to switch to: {root}/Switcher/files/ZK7/Ostrivane\n",
	 .texture = "texture HP2"},
	{.name = "random_with_no_design_at_all", .args = {"--random", "{game}", "-windowed"}, .setup = NO_DESIGNS,
	 .status = 7, .out = game,
	 .err = "screen-switcher: no other design to switch to: {root}/Switcher/files/ZK7/Ostrivane\n"
	        "The switcher's program is in {root}/Switcher: it looks for the game's Autos folder beside that "
	        "folder, and for the designs in files/ZK7/Ostrivane below it.\n",
	 .texture = "original"},
	{.name = "random_with_no_other_design_alone", .args = {"--random", "--lang", "de"}, .setup = ONLY_HP2,
	 .status = 2, .err = "screen-switcher: kein anderes Design zum Wechseln: {root}/Switcher/files/ZK7/Ostrivane\n",
	 .texture = "texture HP2"},

	// A failed switch: its reason and advice as the menus say them, the
	// path named from the root, and where the switcher looks for what is
	// missing.
	{.name = "read_only_texture", .args = {"--random"}, .setup = READ_ONLY, .status = 2, .err = readonly,
	 .texture = "original"},
	{.name = "missing_design_in_german", .args = {"--design", "V", "--lang", "de"},
	 .setup = NO_DESIGN_V, .status = 2,
	 .err = "FEHLER! Das Design konnte nicht kopiert werden.\n"
	        "{root}/Switcher/files/ZK7/Ostrivane/V.ptx: Datei oder Ordner nicht gefunden\n"
	        "Das Programm des Switchers liegt in {root}/Switcher: es sucht den Ordner Autos des Spiels "
	        "neben diesem Ordner und die Designs in files/ZK7/Ostrivane darin.\n",
	 .texture = "original"},

	// The wrapper: the game starts in the launcher's folder, with every
	// argument as it was, and its status is the run's.
	{.name = "game_gets_its_arguments_folder_and_status",
	 .args = {"--design", "DS", "{game}", "a b", "q\"uote'", "50%", "!x", "Gr\xc3\xbc\xc3\x9f" "e", "",
	          "--lang", "--"},
	 .setup = STOCKED, .status = 7,
	 .out = english + "DS - DS Style.\narg: a b\narg: q\"uote'\narg: 50%\narg: !x\n"
	        "arg: Gr\xc3\xbc\xc3\x9f" "e\narg: \narg: --lang\narg: --\n" + there,
	 .texture = "texture DS"},
	{.name = "game_after_double_dash", .args = {"--random", "--", "{game}", "--random"},
	 .setup = READ_ONLY, .status = 7, .out = "arg: --random\n" + there, .err = readonly,
	 .texture = "original"},
	{.name = "command_not_found", .args = {"--design=V", "no-such-game-here"}, .setup = STOCKED,
	 .status = 127, .out = english + "V - GTA V Style.\n",
	 .err = "screen-switcher: no-such-game-here: command not found\n"
	        "Name it by its full path, or as ./no-such-game-here in the folder the launch starts in.\n",
	 .texture = "texture V"},
	{.name = "command_not_runnable", .args = {"--design=V", "{root}/notes.txt"}, .setup = UNRUNNABLE,
	 .status = 126, .out = english + "V - GTA V Style.\n",
	 .err = "screen-switcher: {root}/notes.txt: cannot be run\n", .texture = "texture V"},
	{.name = "script_without_hash_bang", .args = {"--design=V", "{root}/script", "a b"}, .setup = SCRIPT,
	 .status = 5, .out = english + "V - GTA V Style.\nscript: {root}/script a b\nfolder: {root}/Launcher\n",
	 .texture = "texture V"},
};

class Launch : public ::testing::TestWithParam<Line> {};

TEST_P(Launch, Line)
{
	const Line &l = GetParam();
	Game g;
	const string &root = g.root;
	const string designs = root + assets;
	auto Only = [&](const char *kept) {
		for (const char *stem : stems)
			if (string(stem) != kept && unlink((designs + stem + ".ptx").c_str()) != 0)
				return false;
		return true;
	};
	switch (l.setup) {
	case STOCKED:
		break;
	case HP2_IN_PLACE:
		ASSERT_TRUE(Put(root + screen, "texture HP2") && chmod((root + screen).c_str(), 0444) == 0)
			<< NOT_READY;
		break;
	case READ_ONLY:
		ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0) << NOT_READY;
		break;
	case NO_DESIGN_V:
		ASSERT_EQ(unlink((designs + "V.ptx").c_str()), 0) << NOT_READY;
		break;
	case UNCOPYABLE:
		ASSERT_TRUE(unlink((designs + "V.ptx").c_str()) == 0 && Put(designs + "UC.ptx", "")) << NOT_READY;
		break;
	case ONLY_V:
		ASSERT_TRUE(Only("V")) << NOT_READY;
		break;
	case NO_DESIGNS:
		ASSERT_TRUE(Only("")) << NOT_READY;
		break;
	case ONLY_HP2:
		ASSERT_TRUE(Only("HP2") && Put(root + screen, "texture HP2")) << NOT_READY;
		break;
	case SCREEN_LOOP:
		ASSERT_TRUE(unlink((root + screen).c_str()) == 0 &&
		            symlink("Screen.ptx", (root + screen).c_str()) == 0)
			<< NOT_READY;
		break;
	case UNRUNNABLE:
		ASSERT_TRUE(Put(root + "/notes.txt", "not a program")) << NOT_READY;
		break;
	case SCRIPT:
		ASSERT_TRUE(Put(root + "/script", "echo \"script: $0 $*\"; echo \"folder: $PWD\"; exit 5\n") &&
		            chmod((root + "/script").c_str(), 0755) == 0)
			<< NOT_READY;
		break;
	}
	// {root} in a text stands for the game's root, {game} for the stand-in.
	const std::vector<std::pair<string, string>> names = {{"{root}", root}, {"{game}", STANDIN}};
	std::vector<string> args;
	for (const string &a : l.args)
		args.push_back(Fill(a, names));
	std::vector<string> env = l.env;
	env.push_back("SWITCHER_MARKER=here");
	const Said s = g.Run(args, env);

	EXPECT_EQ(s.status, l.status) << s.out << s.err;
	if (l.begins)
		EXPECT_EQ(s.out.rfind(l.out, 0), 0u) << s.out;
	else
		EXPECT_EQ(s.out, Fill(l.out, names));
	EXPECT_EQ(s.err, Fill(l.err, names));
	if (l.setup != SCREEN_LOOP) {
		EXPECT_EQ(Slurp(root + screen), l.texture);
	}
	EXPECT_EQ(Files(root + textures), std::vector<string>{"Screen.ptx"});
}

INSTANTIATE_TEST_SUITE_P(Launch, Launch, ::testing::ValuesIn(lines),
                         [](const auto &info) { return string(info.param.name); });

// --random, again and again: never the design in place, which it names,
// and in the end every one of the ten; from a Screen.ptx that is none of
// them, or none at all, any of them.
TEST(Launch, Random)
{
	Game g;
	std::map<string, int> drawn;
	string before;
	// 100 draws, and more until all ten came, 300 at most: ten in 100 miss
	// one about once in 10,000 runs.
	for (int i = 0; i < 100 || (drawn.size() < 10 && i < 300); i++) {
		if (i == 50) {
			ASSERT_EQ(unlink((g.root + screen).c_str()), 0) << NOT_READY;
		}
		const Said s = g.Run({"--random"});
		ASSERT_EQ(s.status, 0) << s.err;
		ASSERT_EQ(s.err, "");
		ASSERT_EQ(s.out.rfind(english, 0), 0u) << s.out;
		const string stem = s.out.substr(english.size(), s.out.find(' ', english.size()) - english.size());
		EXPECT_EQ(Slurp(g.root + screen), "texture " + stem) << s.out;
		EXPECT_NE(stem, before) << "run " << i << " drew the design in place";
		drawn[stem]++;
		before = i == 49 ? "" : stem;
	}
	EXPECT_EQ(drawn.size(), 10u);
}

// --random, again and again, with one design's texture left beside the one
// in place: never a failure, and each time the other one.
TEST(Launch, RandomAmongTheFilesThere)
{
	Game g;
	for (const char *stem : stems)
		if (string(stem) != "HP2" && string(stem) != "V") {
			ASSERT_EQ(unlink((g.root + assets + stem + ".ptx").c_str()), 0) << NOT_READY;
		}
	ASSERT_TRUE(Put(g.root + screen, "texture HP2")) << NOT_READY;
	for (int i = 0; i < 20; i++) {
		const string other = i % 2 ? "HP2" : "V";
		const Said s = g.Run({"--random"});
		ASSERT_EQ(s.status, 0) << "run " << i << ": " << s.err;
		EXPECT_EQ(s.err, "");
		ASSERT_EQ(s.out.rfind(english + other + " - ", 0), 0u) << "run " << i << ": " << s.out;
		ASSERT_EQ(Slurp(g.root + screen), "texture " + other);
	}
}

// A launcher that reads no word of the run (its pipe closed) does not keep
// the game from starting, whatever the run has to say; the game gets
// SIGPIPE as the run got it.
struct Unread {
	const char *name;
	std::vector<string> options;  // before the command
	const char *texture;          // Screen.ptx after
};

const Unread unread[] = {
	{.name = "a_switch", .options = {"--design", "2"}, .texture = "texture IV"},
	{.name = "a_usage_error", .options = {"--desing", "2"}, .texture = "original"},
};

TEST(Launch, UnreadWords)
{
	for (const Unread &u : unread) {
		SCOPED_TRACE(u.name);
		Game g;
		int ends[2];
		ASSERT_EQ(pipe(ends), 0) << NOT_READY;
		close(ends[0]);
		const string ran = g.root + "/ran";
		std::vector<string> argv = {g.program};
		argv.insert(argv.end(), u.options.begin(), u.options.end());
		argv.insert(argv.end(), {"--", "/bin/sh", "-c", "grep SigIgn /proc/$$/status > \"$0\"", ran});
		const int pid =
			Spawn(argv, {.env = {"TERM"}, .dir = g.from, .out = ends[1], .err = ends[1]}).pid;
		close(ends[1]);
		ASSERT_NE(pid, -1) << NOT_READY;
		const int st = Reap(pid, 60);
		ASSERT_NE(st, -1) << "the switcher did not end within 60 s: killed";
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
		const string ignored = Slurp(ran);
		ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << "the game did not start";
		EXPECT_EQ(std::stoull(ignored.substr(7), nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0u)
			<< "the game starts with SIGPIPE ignored";
		EXPECT_EQ(Slurp(g.root + screen), u.texture);
	}
}

} // namespace
