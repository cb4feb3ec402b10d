// A launch: the switcher run with arguments, before a game, as a launch
// option. It switches without a question, a pause or a picture, says on
// standard output the design now in place, and starts the command that
// follows its options, whatever the switch did: a launcher shows no console,
// so a failed switch or a faulty command line is said, changes nothing, and
// the game starts all the same. What fails is said on standard error, in
// the words of the menus' run, with paths named from the root.
//
//   screen-switcher --random|--design NAME [--lang en|de] [--] [COMMAND [ARG]...]
//   screen-switcher --list [--lang en|de]
//   screen-switcher --help [--lang en|de] | --version
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "switcher.h"

namespace {

// The launch's words in one language.
struct Texts {
	const char *placed;    // before the stem and label of the design put in place
	const char *already;   // ... of the design asked for, in place before
	const char *marked;    // after --list, when one of the ten is in place
	const char *unmarked;  // ... when none is
	const char *missing;   // after a design in --list whose file is not there
	const char *unusable;  // ... whose file can't be copied
	const char *unknown;   // an option it does not know
	const char *novalue;   // an option without its value
	const char *stray;     // a design or language without an option
	const char *nodesign;  // a NAME that is no design
	const char *nolang;    // a language it does not speak
	const char *twice;     // an option given twice
	const char *designs;   // two designs asked for
	const char *alone;     // an option that takes no other, or no command, after it
	const char *nothing;   // no design, list, help or version asked for
	const char *help;      // --help, pointed to after a usage error
	const char *noother;   // --random with no other design it can copy
	const char *notfound;  // after a command that is not there
	const char *naming;    // how to name it: before and after its name
	const char *naming2;
	const char *notrun;    // after one that can't be run
	const char *where;     // where the switcher looks, after a path that is not there
	const char *screen;    // --help
};

#ifdef _WIN32
#define SEP "\\"
#define EXAMPLE                                                                     \
	"  A shortcut whose target is\n"                                                  \
	"    \"C:\\Games\\<game>\\screen-switcher\\screen-switcher.exe\" --random\n"
#define EXAMPLE_DE                                                                  \
	"  Eine Verknuepfung mit dem Ziel\n"                                              \
	"    \"C:\\Games\\<game>\\screen-switcher\\screen-switcher.exe\" --random\n"
#else
#define SEP "/"
#define EXAMPLE                                                                     \
	"  As a game's launch option in Steam:\n"                                         \
	"    \"/full/path/screen-switcher\" --random %command%\n"
#define EXAMPLE_DE                                                                  \
	"  Als Startoption eines Spiels in Steam:\n"                                      \
	"    \"/ganzer/Pfad/screen-switcher\" --random %command%\n"
#endif
#define PLACE "files" SEP "ZK7" SEP "Ostrivane"

const Texts texts[2] = {
	{
		.placed = "Design in place: ",
		.already = "Design in place already: ",
		.marked = "(* the design in place)\n",
		.unmarked = "(none of the ten designs is in place)\n",
		.missing = " (its file is missing)",
		.unusable = " (its file can't be copied)",
		.unknown = "unknown option",
		.novalue = "missing value for",
		.stray = "a value without its option",
		.nodesign = "no such design",
		.nolang = "no such language (en, de)",
		.twice = "given twice",
		.designs = "one design at most",
		.alone = "no other option or command with",
		.nothing = "say --random, --design NAME or --list",
		.help = "Try: screen-switcher --help\n",
		.noother = "no other design to switch to",
		.notfound = "command not found",
		.naming = "Name it by its full path, or as ." SEP,
		.naming2 = " in the folder the launch starts in.\n",
		.notrun = "cannot be run",
		.where = "The switcher's program is in %s: it looks for the game's Autos folder "
		         "beside that folder, and for the designs in " PLACE " below it.",
		.screen =
			"Usage: screen-switcher --random [--lang en|de] [--] [COMMAND [ARG]...]\n"
			"       screen-switcher --design NAME [--lang en|de] [--] [COMMAND [ARG]...]\n"
			"       screen-switcher --list [--lang en|de]\n"
			"       screen-switcher --help [--lang en|de] | --version\n"
			"Without arguments the switcher asks, in its menus.\n"
			"\n"
			"Puts a screen design on the ZK7 Ostrivane without a question, says which,\n"
			"and then starts COMMAND, such as the game, in the folder it was started\n"
			"in. The game is the one around the switcher's own folder.\n"
			"\n"
			"  --random        a design other than the one in place, at random\n"
			"  --design NAME   that design: its name or number, as --list shows\n"
			"  --list          the ten designs, the one in place marked with *\n"
			"  --lang en|de    English or German (de_DE and the like too); else the\n"
			"                  system's language\n"
			"  --help          this text\n"
			"  --version       the switcher's version\n"
			"  --              the end of the options\n"
			"\n"
			"COMMAND always starts: a design that can't be put in place, or a wrong\n"
			"option, is said, nothing is changed, and the game starts with the design\n"
			"it has. The switcher then ends with COMMAND's status, or with 127 for a\n"
			"COMMAND that is not found, 126 for one that can't be run.\n"
			"Without COMMAND it ends with 0 when switched, 2 when no design could be\n"
			"put in place (the texture stays as it was), 64 for a wrong command line.\n"
			"\n" EXAMPLE,
	},
	{
		.placed = "Design jetzt: ",
		.already = "Design schon jetzt: ",
		.marked = "(* das Design jetzt)\n",
		.unmarked = "(keines der zehn Designs ist jetzt da)\n",
		.missing = " (seine Datei fehlt)",
		.unusable = " (seine Datei kann nicht kopiert werden)",
		.unknown = "unbekannte Option",
		.novalue = "fehlender Wert fuer",
		.stray = "ein Wert ohne seine Option",
		.nodesign = "kein solches Design",
		.nolang = "keine solche Sprache (en, de)",
		.twice = "zweimal angegeben",
		.designs = "hoechstens ein Design",
		.alone = "keine andere Option und kein Befehl mit",
		.nothing = "sagen Sie --random, --design NAME oder --list",
		.help = "Mehr mit: screen-switcher --help\n",
		.noother = "kein anderes Design zum Wechseln",
		.notfound = "Befehl nicht gefunden",
		.naming = "Nennen Sie ihn mit seinem ganzen Pfad, oder als ." SEP,
		.naming2 = " im Ordner, in dem der Start beginnt.\n",
		.notrun = "kann nicht ausgefuehrt werden",
		.where = "Das Programm des Switchers liegt in %s: es sucht den Ordner Autos des "
		         "Spiels neben diesem Ordner und die Designs in " PLACE " darin.",
		.screen =
			"Aufruf: screen-switcher --random [--lang en|de] [--] [BEFEHL [ARG]...]\n"
			"        screen-switcher --design NAME [--lang en|de] [--] [BEFEHL [ARG]...]\n"
			"        screen-switcher --list [--lang en|de]\n"
			"        screen-switcher --help [--lang en|de] | --version\n"
			"Ohne Argumente fragt der Switcher, in seinen Menues.\n"
			"\n"
			"Setzt ein Design auf den Bildschirm des ZK7 Ostrivane, ohne zu fragen,\n"
			"sagt welches, und startet dann BEFEHL, etwa das Spiel, in dem Ordner, in\n"
			"dem er gestartet wurde. Das Spiel ist das um den Ordner des Switchers.\n"
			"\n"
			"  --random        ein anderes Design als das jetzige, zufaellig\n"
			"  --design NAME   dieses Design: sein Name oder seine Nummer, wie --list\n"
			"  --list          die zehn Designs, das jetzige mit * markiert\n"
			"  --lang en|de    Englisch oder Deutsch (auch de_DE und dergleichen);\n"
			"                  sonst die Sprache des Systems\n"
			"  --help          dieser Text\n"
			"  --version       die Version des Switchers\n"
			"  --              das Ende der Optionen\n"
			"\n"
			"BEFEHL startet immer: ein Design, das nicht eingesetzt werden kann, oder\n"
			"eine falsche Option wird gesagt, nichts wird geaendert, und das Spiel\n"
			"startet mit dem bisherigen Design. Der Switcher endet dann mit dem Status\n"
			"von BEFEHL, oder mit 127 fuer einen BEFEHL, der nicht gefunden wird, 126\n"
			"fuer einen, der nicht ausgefuehrt werden kann.\n"
			"Ohne BEFEHL endet er mit 0 nach dem Wechsel, 2 wenn kein Design eingesetzt\n"
			"werden konnte (die Textur bleibt, wie sie war), 64 fuer eine falsche\n"
			"Befehlszeile.\n"
			"\n" EXAMPLE_DE,
	},
};

// Screen.ptx, which --list could not read, in each language.
const char *const unread[2] = {
	"The texture in place could not be read.",
	"Die Textur jetzt konnte nicht gelesen werden.",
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

// The language a word names as a locale gives it: en or de in any case,
// alone or before a territory, a code set or a modifier (de_DE, de-AT,
// de_DE.UTF-8, de@euro); 0 for none.
int Tongue(const char *word)
{
	const char code[3] = {word[0], word[0] ? word[1] : '\0', '\0'};
	const char after = code[1] ? word[2] : '\0';
	if (after && !strchr("_-.@", after))
		return 0;
	return Alike(code, "en") ? 1 : Alike(code, "de") ? 2 : 0;
}

// Whether a word names a file by a path: no design or language does, so
// such a word begins COMMAND (Steam's %command% is the game's full path).
bool Pathlike(const std::string &word)
{
	return word.find_first_of("/\\") != std::string::npos;
}

// Reads the options from argv[first], up to the first word that begins
// COMMAND: past "--", a word with a path, a program that a command is found
// as, or another word that is no option and no value astray. A word that
// can't be a value is never taken for one.
Asked Read(int argc, char **argv, int first)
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
	// A word that may be the value of --design or --lang: no option
	// itself, no path, and no program a command is found as (--design
	// game.exe, with NAME forgotten), unless it is such a value.
	auto Value = [&](int i, bool design) {
		if (i >= argc || argv[i][0] == '-' || Pathlike(argv[i]))
			return false;
		return (design ? Named(argv[i]) : Tongue(argv[i])) != 0 || !Runnable(argv[i]);
	};

	int i = first;
	for (; i < argc; i++) {
		const std::string word = argv[i];
		if (word == "--") {
			i++;
			break;
		}
		if (word.size() < 2 || word[0] != '-') {
			// A design or a language without its option (--desing HP2,
			// --random de), or an empty word, which no program is, is no
			// command; any other word begins it, a path or a program always.
			if (!word.empty() && (Pathlike(word) || (!Named(word.c_str()) && !Tongue(word.c_str())) ||
			                      Runnable(word.c_str())))
				break;
			Wrong(&Texts::stray, word);
			continue;
		}
		// --design and --lang take a value: after '=', or the next word.
		const size_t eq = word.find('=');
		const std::string name = word.substr(0, eq);
		const bool valued = name == "--design" || name == "--lang";
		std::string value;
		if (valued && eq != std::string::npos)
			value = word.substr(eq + 1);
		else if (valued && Value(i + 1, name == "--design"))
			value = argv[++i];
		if (valued && value.empty()) {
			Wrong(&Texts::novalue, name);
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
			if (!(a.language = Tongue(value.c_str())))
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

// The language of the system's user: the first of its languages that is
// English or German; else English.
int Language()
{
	const std::string list = Languages();
	for (size_t at = 0; at <= list.size();) {
		const size_t end = std::min(list.find(':', at), list.size());
		if (const int t = Tongue(list.substr(at, end - at).c_str()))
			return t;
		at = end + 1;
	}
	return 1;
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

// Whether the file at path can be copied: a plain file, not empty, that
// the run may read. 0, or the reason.
int Usable(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return errno;
	if (!S_ISREG(st.st_mode))
		return NOTREG;
	if (st.st_size == 0)
		return EMPTY;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return errno == EACCES ? UNREADABLE : errno;
	fclose(f);  // read only
	return 0;
}

// Whether the plain files at a and b have the same bytes, read a piece at
// a time; false with errno set where one can't be read.
bool Same(const std::string &a, const std::string &b)
{
	FILE *f = fopen(a.c_str(), "rb");
	FILE *g = f ? fopen(b.c_str(), "rb") : nullptr;
	bool same = g != nullptr;
	static char x[1 << 16], y[1 << 16];
	errno = 0;
	while (same) {
		const size_t n = fread(x, 1, sizeof x, f), m = fread(y, 1, sizeof y, g);
		same = n == m && memcmp(x, y, n) == 0;
		if (ferror(f) || ferror(g)) {
			same = false;
			errno = EIO;
		}
		if (n < sizeof x)
			break;
	}
	const int err = errno;
	if (f)
		fclose(f);  // read only
	if (g)
		fclose(g);
	errno = err;
	return same;
}

// The files of design d: its texture, and Screen.ptx.
void Files(int d, std::string &design, std::string &texture)
{
	std::string path[2], bad;
	// The catalogue's lines always hold their two paths.
	(void)Quoted(CopyLine(d).c_str(), path, 2, bad);
	design = Native(path[0]);
	texture = Native(path[1]);
}

// A path the copy names, from the root where it is one of the catalogue's
// paths, which are named from the switcher's folder home, its "." and ".."
// resolved as the system resolves them (home is named from the root,
// without links); any other name as it is.
std::string Whole(const std::string &home, const std::string &path)
{
	std::string design, texture;
	Files(1, design, texture);
	const auto Head = [](const std::string &p) { return p.substr(0, p.find(SEP)); };
	if (home.empty() || path.find(SEP) == std::string::npos ||
	    (Head(path) != Head(design) && Head(path) != Head(texture)))
		return path;
	std::string whole = home;
	for (size_t at = 0; at <= path.size();) {
		const size_t end = std::min(path.find(SEP, at), path.size());
		const std::string part = path.substr(at, end - at);
		if (part == "..") {
			const size_t up = whole.rfind(SEP);
			// The root, or a drive's, stays.
			if (up != std::string::npos && whole.find(SEP) != up)
				whole.erase(up);
			else if (up != std::string::npos)
				whole.erase(up + 1);
		} else if (!part.empty() && part != ".") {
			whole += (whole.back() == SEP[0] ? "" : SEP) + part;
		}
		at = end + 1;
	}
	return whole;
}

// Which of the ten designs Screen.ptx is, byte for byte: 1 to 10, or 0 for
// none or no Screen.ptx at all; -1 where it can't be read, with err why.
int Placed(int &err)
{
	std::string design, texture;
	Files(1, design, texture);
	struct stat st, ds;
	err = 0;
	if (stat(texture.c_str(), &st) != 0)
		return errno == ENOENT ? 0 : (err = errno, -1);
	if (!S_ISREG(st.st_mode))
		return 0;
	if (FILE *f = fopen(texture.c_str(), "rb"))
		fclose(f);  // read only
	else
		return err = errno == EACCES ? UNREADABLE : errno, -1;
	for (int d = 1; d <= 10; d++) {
		Files(d, design, texture);
		if (stat(design.c_str(), &ds) == 0 && S_ISREG(ds.st_mode) && ds.st_size == st.st_size &&
		    Same(texture, design))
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

// --list: the ten designs, each whose file can't be copied marked, and the
// one in place; home is the switcher's folder, or "" where it could not be
// entered for err, at bad.
void List(int language, const std::string &home, int err, const std::string &bad)
{
	const Texts &t = texts[language - 1];
	std::string design, texture;
	const int placed = home.empty() ? -1 : Placed(err);
	for (int d = 1; d <= 10; d++) {
		Files(d, design, texture);
		const int why = home.empty() ? 0 : Usable(design);
		printf("%c %2d  %-4s %s%s\n", d == placed ? '*' : ' ', d, Designs[d - 1].stem,
		       Label(d, language).c_str(), !why ? "" : why == ENOENT ? t.missing : t.unusable);
	}
	if (placed >= 0) {
		fputs(placed ? t.marked : t.unmarked, stdout);
		return;
	}
	fflush(stdout);
	Tell(stderr, language, unread, home.empty() ? bad : Whole(home, texture), err);
}

// Puts the design asked for in place, or one drawn at random from those
// that can be copied, other than the one in place; home is the switcher's
// folder. Says the design now in place, or what failed: false then.
bool Switch(const Asked &a, int language, const std::string &home)
{
	const Texts &t = texts[language - 1];
	std::string bad, design, texture;
	int err, chosen = a.design;
	const int placed = Placed(err);  // where it can't be read, none is known

	// Where a file is not there, the advice is where the switcher looks,
	// from its program's folder.
	std::string where(strlen(t.where) + home.size(), '\0');
	where.resize(snprintf(&where[0], where.size(), t.where, home.c_str()));
	if (a.mode == RANDOM) {
		std::vector<int> others;
		bool any = false;  // a design that can be copied, the one in place too
		for (int d = 1; d <= 10; d++) {
			Files(d, design, texture);
			const bool usable = Usable(design) == 0;
			any = any || usable;
			if (d != placed && usable)
				others.push_back(d);
		}
		if (others.empty()) {
			fprintf(stderr, "screen-switcher: %s: %s\n", t.noother,
			        Whole(home, design.substr(0, design.rfind(SEP))).c_str());
			if (!any)
				fprintf(stderr, "%s\n", where.c_str());
			return false;
		}
		unsigned drawn;
		if ((err = Random(static_cast<unsigned>(others.size()), drawn, bad)) != 0) {
			Tell(stderr, language, Uncopied, bad, err);
			return false;
		}
		chosen = others[drawn];
	}
	const Design &d = Designs[chosen - 1];
	if (chosen == placed && !Pending(CopyLine(chosen).c_str())) {
		printf("%s%s - %s\n", t.already, d.stem, Label(chosen, language).c_str());
		return true;
	}
	if ((err = Copy(CopyLine(chosen).c_str(), bad)) == 0) {
		printf("%s%s - %s\n", t.placed, d.stem, Label(chosen, language).c_str());
		return true;
	}
	Tell(stderr, language, Uncopied, Whole(home, bad), err, where.c_str());
	return false;
}

} // namespace

void Launch(int argc, char **argv)
{
	// Into the switcher's own folder before a word is said: a launcher
	// that reads none must not end the run before the game starts, and a
	// command is found from the folder the run left.
	std::string home, bad;
	const int err = Home(home, bad);
	const Asked a = Read(argc, argv, Itself(argc, argv));
	const int language = a.language ? a.language : Language();
	const Texts &t = texts[language - 1];

	if (a.error) {
		// Said, and nothing changed; a command starts all the same.
		fprintf(stderr, "screen-switcher: %s%s%s\n%s", t.*a.error, a.at.empty() ? "" : ": ",
		        a.at.c_str(), t.help);
		if (!a.command) {
			Linger();
			Quit(64);
		}
	} else if (a.mode == HELP || a.mode == VERSION) {
		fputs(a.mode == HELP ? t.screen : "screen-switcher " SWITCHER_VERSION "\n", stdout);
		Quit(0);
	} else if (a.mode == LIST) {
		List(language, err ? "" : home, err, bad);
		Quit(0);
	}

	bool said = a.error;
	if (!said && err) {
		Tell(stderr, language, Uncopied, bad, err);
		said = true;
	} else if (!said) {
		said = !Switch(a, language, home);
	}
	fflush(stdout);
	EndIfStopped();
	if (!a.command) {
		// Words of a failure stay a while where a console was made for
		// the run alone, and goes with it.
		if (said)
			Linger();
		Quit(said ? 2 : 0);
	}

	// The game starts whatever the switch did, once the words are read.
	int status;
	const int ran = Run(argv, a.command, said, status);
	if (ran != 0) {
		const char *word = argv[a.command];
		fprintf(stderr, "screen-switcher: %s: %s\n", word, ran == ENOENT ? t.notfound : t.notrun);
		if (ran == ENOENT && *word && !Pathlike(word))
			fprintf(stderr, "%s%s%s", t.naming, word, t.naming2);
		Linger();
		Quit(ran == ENOENT ? 127 : 126);
	}
	Quit(status);
}
