// A launch: the switcher run with arguments, before a game, as a launch
// option. It switches without a question, a pause or a picture, says on
// standard output the design now in place, and starts the command that
// follows its options, whatever the switch did. What fails is said on
// standard error, in the words of the menus' run.
//
//   screen-switcher --random|--design NAME [--lang en|de] [--] [COMMAND [ARG]...]
//   screen-switcher --list [--lang en|de]
//   screen-switcher --help [--lang en|de] | --version
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "switcher.h"

namespace {

// The launch's words in one language.
struct Texts {
	const char *placed;    // before the stem and label of the design in place
	const char *marked;    // after --list, when one of the ten is in place
	const char *unmarked;  // ... when none is
	const char *unknown;   // an option it does not know
	const char *missing;   // an option without its value
	const char *nodesign;  // a NAME that is no design
	const char *nolang;    // a language it does not speak
	const char *twice;     // an option given twice
	const char *designs;   // two designs asked for
	const char *alone;     // an option that takes no other, or no command, after it
	const char *nothing;   // no design, list, help or version asked for
	const char *help;      // --help, pointed to after a usage error
	const char *notfound;  // after a command that is not there
	const char *notrun;    // after one that can't be run
	const char *screen;    // --help
};

#ifdef _WIN32
#define EXAMPLE                                                                     \
	"  A shortcut whose target is\n"                                                  \
	"    \"C:\\Games\\<game>\\screen-switcher\\screen-switcher.exe\" --random\n"
#define EXAMPLE_DE                                                                  \
	"  Eine Verknuepfung mit dem Ziel\n"                                              \
	"    \"C:\\Games\\<game>\\screen-switcher\\screen-switcher.exe\" --random\n"
#else
#define EXAMPLE                                                                     \
	"  As a game's launch option in Steam:\n"                                         \
	"    \"/full/path/screen-switcher\" --random %command%\n"
#define EXAMPLE_DE                                                                  \
	"  Als Startoption eines Spiels in Steam:\n"                                      \
	"    \"/ganzer/Pfad/screen-switcher\" --random %command%\n"
#endif

const Texts texts[2] = {
	{
		.placed = "Design in place: ",
		.marked = "(* the design in place)\n",
		.unmarked = "(none of the ten designs is in place)\n",
		.unknown = "unknown option",
		.missing = "missing value for",
		.nodesign = "no such design",
		.nolang = "no such language (en, de)",
		.twice = "given twice",
		.designs = "one design at most",
		.alone = "no other option or command with",
		.nothing = "say --random, --design NAME or --list",
		.help = "Try: screen-switcher --help\n",
		.notfound = "command not found",
		.notrun = "cannot be run",
		.screen =
			"Usage: screen-switcher --random [--lang en|de] [--] [COMMAND [ARG]...]\n"
			"       screen-switcher --design NAME [--lang en|de] [--] [COMMAND [ARG]...]\n"
			"       screen-switcher --list [--lang en|de]\n"
			"       screen-switcher --help | --version\n"
			"Without arguments the switcher asks, in its menus.\n"
			"\n"
			"Puts a screen design on the ZK7 Ostrivane without a question, says which,\n"
			"and then starts COMMAND, such as the game, in the folder it was started\n"
			"in. The game is the one around the switcher's own folder.\n"
			"\n"
			"  --random        a design other than the one in place, at random\n"
			"  --design NAME   that design: its name or number, as --list shows\n"
			"  --list          the ten designs, the one in place marked with *\n"
			"  --lang en|de    English or German; else the system's language\n"
			"  --help          this text\n"
			"  --version       the switcher's version\n"
			"  --              the end of the options\n"
			"\n"
			"COMMAND starts whatever the switch did: a design that can't be put in\n"
			"place is said, and the game starts with the one it has. The switcher\n"
			"then ends with COMMAND's status. Without COMMAND: 0 when switched, 2 when\n"
			"the design could not be copied (the texture stays as it was), 64 for a\n"
			"wrong command line; 127 for a COMMAND that is not found, 126 for one\n"
			"that can't be run.\n"
			"\n" EXAMPLE,
	},
	{
		.placed = "Design jetzt: ",
		.marked = "(* das Design jetzt)\n",
		.unmarked = "(keines der zehn Designs ist jetzt da)\n",
		.unknown = "unbekannte Option",
		.missing = "fehlender Wert fuer",
		.nodesign = "kein solches Design",
		.nolang = "keine solche Sprache (en, de)",
		.twice = "zweimal angegeben",
		.designs = "hoechstens ein Design",
		.alone = "keine andere Option und kein Befehl mit",
		.nothing = "sagen Sie --random, --design NAME oder --list",
		.help = "Mehr mit: screen-switcher --help\n",
		.notfound = "Befehl nicht gefunden",
		.notrun = "kann nicht ausgefuehrt werden",
		.screen =
			"Aufruf: screen-switcher --random [--lang en|de] [--] [BEFEHL [ARG]...]\n"
			"        screen-switcher --design NAME [--lang en|de] [--] [BEFEHL [ARG]...]\n"
			"        screen-switcher --list [--lang en|de]\n"
			"        screen-switcher --help | --version\n"
			"Ohne Argumente fragt der Switcher, in seinen Menues.\n"
			"\n"
			"Setzt ein Design auf den Bildschirm des ZK7 Ostrivane, ohne zu fragen,\n"
			"sagt welches, und startet dann BEFEHL, etwa das Spiel, in dem Ordner, in\n"
			"dem er gestartet wurde. Das Spiel ist das um den Ordner des Switchers.\n"
			"\n"
			"  --random        ein anderes Design als das jetzige, zufaellig\n"
			"  --design NAME   dieses Design: sein Name oder seine Nummer, wie --list\n"
			"  --list          die zehn Designs, das jetzige mit * markiert\n"
			"  --lang en|de    Englisch oder Deutsch; sonst die Sprache des Systems\n"
			"  --help          dieser Text\n"
			"  --version       die Version des Switchers\n"
			"  --              das Ende der Optionen\n"
			"\n"
			"BEFEHL startet, was auch immer der Wechsel tat: ein Design, das nicht\n"
			"eingesetzt werden kann, wird gesagt, und das Spiel startet mit dem\n"
			"bisherigen. Der Switcher endet dann mit dem Status von BEFEHL. Ohne\n"
			"BEFEHL: 0 nach dem Wechsel, 2 wenn das Design nicht kopiert werden konnte\n"
			"(die Textur bleibt, wie sie war), 64 fuer eine falsche Befehlszeile; 127\n"
			"fuer einen BEFEHL, der nicht gefunden wird, 126 fuer einen, der nicht\n"
			"ausgefuehrt werden kann.\n"
			"\n" EXAMPLE_DE,
	},
};

enum Mode { NONE, RANDOM, DESIGN, LIST, HELP, VERSION };

// What the command line asks for, or what is wrong with it.
struct Asked {
	Mode mode = NONE;
	int design = 0;    // 1 to 10 for --design
	int language = 0;  // 0: the system's
	int command = 0;   // the index of COMMAND's first word, 0 for none
	const char *Texts::*error = nullptr;  // a usage error, about the word at
	std::string at;
};

// Whether a and b are the same plain ASCII name, but for case.
bool Alike(const char *a, const char *b)
{
	for (; *a && tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b)); a++, b++)
		;
	return !*a && !*b;
}

// The design a NAME names: its stem in any case, or its number; 0 for none.
int Named(const char *name)
{
	for (int d = 1; d <= 10; d++)
		if (Alike(name, Designs[d - 1].stem) || name == std::to_string(d))
			return d;
	return 0;
}

// Reads the options, up to the first word that is none or past "--".
Asked Read(int argc, char **argv)
{
	Asked a;
	bool lang = false;
	auto Wrong = [&](const char *Texts::*error, const std::string &at) {
		if (!a.error) {
			a.error = error;
			a.at = at;
		}
	};
	auto Take = [&](Mode m, const std::string &word) {
		const bool design = m == RANDOM || m == DESIGN;
		if (a.mode == m)
			Wrong(&Texts::twice, word);
		else if (a.mode != NONE && design && (a.mode == RANDOM || a.mode == DESIGN))
			Wrong(&Texts::designs, word);
		else if (a.mode != NONE)
			Wrong(&Texts::alone, word);
		a.mode = m;
	};

	int i = 1;
	for (; i < argc; i++) {
		const std::string word = argv[i];
		if (word == "--") {
			i++;
			break;
		}
		if (word.size() < 2 || word[0] != '-')
			break;  // the command's first word
		// --design and --lang take a value: after '=', or the next word.
		const size_t eq = word.find('=');
		const std::string name = word.substr(0, eq);
		const bool valued = name == "--design" || name == "--lang";
		std::string value;
		if (valued && eq != std::string::npos)
			value = word.substr(eq + 1);
		else if (valued && i + 1 < argc)
			value = argv[++i];
		else if (valued) {
			Wrong(&Texts::missing, name);
			continue;
		}
		if (word == "--random")
			Take(RANDOM, word);
		else if (word == "--list")
			Take(LIST, word);
		else if (word == "--help")
			Take(HELP, word);
		else if (word == "--version")
			Take(VERSION, word);
		else if (name == "--design") {
			Take(DESIGN, name);
			if (!(a.design = Named(value.c_str())))
				Wrong(&Texts::nodesign, value);
		} else if (name == "--lang") {
			if (lang)
				Wrong(&Texts::twice, name);
			lang = true;
			a.language = Alike(value.c_str(), "en") ? 1 : Alike(value.c_str(), "de") ? 2 : 0;
			if (!a.language)
				Wrong(&Texts::nolang, value);
		} else {
			Wrong(&Texts::unknown, word);
		}
	}
	if (i < argc)
		a.command = i;
	if (a.mode == NONE)
		Wrong(&Texts::nothing, "");
	else if (a.command && a.mode != RANDOM && a.mode != DESIGN)
		Wrong(&Texts::alone, a.mode == LIST ? "--list" : a.mode == HELP ? "--help" : "--version");
	return a;
}

// The path of a command line as this system writes it.
std::string Native(std::string path)
{
#ifndef _WIN32
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
#endif
	return path;
}

// Whether the files at a and b are plain files with the same bytes.
bool Same(const std::string &a, const std::string &b)
{
	struct stat sa, sb;
	if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) ||
	    !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
		return false;
	FILE *f = fopen(a.c_str(), "rb"), *g = fopen(b.c_str(), "rb");
	bool same = f && g;
	static char x[1 << 16], y[1 << 16];
	while (same) {
		const size_t n = fread(x, 1, sizeof x, f), m = fread(y, 1, sizeof y, g);
		same = n == m && memcmp(x, y, n) == 0 && !ferror(f) && !ferror(g);
		if (n < sizeof x)
			break;
	}
	if (f)
		fclose(f);
	if (g)
		fclose(g);
	return same;
}

// The design whose texture Screen.ptx is, byte for byte; 0 for none.
int Placed()
{
	for (int d = 1; d <= 10; d++) {
		std::string path[2], bad;
		if (Quoted(CopyLine(d).c_str(), path, 2, bad) == 0 && Same(Native(path[1]), Native(path[0])))
			return d;
	}
	return 0;
}

// The label of a design in a language, without its line end.
std::string Label(int design, int language)
{
	std::string label = Designs[design - 1].pick[language - 1];
	return label.substr(0, label.find('\n'));
}

} // namespace

void Launch(int argc, char **argv)
{
	const Asked a = Read(argc, argv);
	const int language = a.language ? a.language : Language();
	const Texts &t = texts[language - 1];
	std::string bad;
	int err = 0;

	if (a.error) {
		fprintf(stderr, "screen-switcher: %s%s%s\n%s", t.*a.error, a.at.empty() ? "" : ": ",
		        a.at.c_str(), t.help);
		Quit(64);
	}
	if (a.mode == HELP || a.mode == VERSION) {
		fputs(a.mode == HELP ? t.screen : "screen-switcher " SWITCHER_VERSION "\n", stdout);
		Quit(0);
	}
	if (a.mode == LIST) {
		// Where the switcher's folder can't be entered, none is marked.
		const int placed = Home(bad) == 0 ? Placed() : 0;
		for (int d = 1; d <= 10; d++)
			printf("%c %2d  %-4s %s\n", d == placed ? '*' : ' ', d, Designs[d - 1].stem,
			       Label(d, language).c_str());
		fputs(placed ? t.marked : t.unmarked, stdout);
		Quit(0);
	}

	int design = a.design;
	err = Home(bad);
	if (!err && a.mode == RANDOM) {
		// One of the nine others than the design in place; any of the ten
		// where none is.
		const int placed = Placed();
		unsigned drawn = 0;
		err = Random(placed ? 9 : 10, drawn, bad);
		design = static_cast<int>(drawn) + 1;
		if (placed && design >= placed)
			design++;
	}
	if (!err)
		err = Copy(CopyLine(design).c_str(), bad);
	if (err)
		Tell(stderr, language, Uncopied, bad, err);
	else
		printf("%s%s - %s\n", t.placed, Designs[design - 1].stem, Label(design, language).c_str());
	fflush(stdout);
	EndIfStopped();
	if (!a.command)
		Quit(err ? 2 : 0);

	// The game starts whatever the switch did.
	int status;
	if ((err = Run(argv, a.command, status)) != 0) {
		fprintf(stderr, "screen-switcher: %s: %s\n", argv[a.command],
		        err == ENOENT ? t.notfound : t.notrun);
		Quit(err == ENOENT ? 127 : 126);
	}
	Quit(status);
}
