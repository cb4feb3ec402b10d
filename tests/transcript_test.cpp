// Whole runs against the recording build: the exact bytes on standard
// output, with the marks of the platform operations where they fall:
// [clear], [key], [pause N] and each command line in brackets.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"

namespace {

using std::string;

// The newline after the prompt is expected even when no answer comes: empty input gives exactly
// this text and status 1. The language screen has no [clear] before it, unlike the menus that
// follow.
const string start =
	"Loading Language Menu...[pause 2000]"
	"\nPlease select the language / Waehlen Sie die Sprache, bitte!\n"
	"1: English / Englisch\n"
	"2: German / Deutsch\n"
	"INPUT: \n";
// No newline follows the key wait, so the English loading text continues on the same line.
const string fallback = "ERROR! USING ENGLISH LANUAGE AS DEFAULT! PRESS SPACE.[key]";

// The texts of one language, filled in by position in en and de below. All the fields are strings,
// so two texts in the wrong order still compile and show up only as failing transcripts; a new
// field needs its text at the same place in both lists.
struct Language {
	string loading, mode, error, designs, sub, longerror, sure, declined, bye;
	// These two belong to the automatic mode: the screen that draws a design, and the words before
	// the drawn label. Drawn is where they are used.
	string choosing, chosen;
	// The label must bring its own newline, as "GTA V Style.\n" does; the stem picks the texture
	// in the copy command. The result stops at the preview question, so the caller adds Shown for
	// a yes, or the farewell alone for a no.
	string apply(const string &label, const string &stem) const;
	string preview;
};

// A command line as the recording build marks it.
string Copied(const string &stem)
{
	return "[" + CopyLine(stem) + "]";
}

// The mark of the command line that opens the picture. It stands between the preview question and
// the farewell when the answer was yes.
string Shown(const string &stem)
{
	return "[" + ShowLine(stem) + "]";
}

// The texts are compared byte for byte, spelling and spaces included. A prompt ends in a space and
// a newline because the typed answer is not part of standard output.
const Language en = {
	"Loading Program...\n[pause 15000]",
	"[clear]Select the type of the design switching.\n"
	"1: Automatic random switching\n"
	"2: Manual switching with choice\n"
	"q: Quit\n"
	"Choice: \n",
	"Error!\n",
	"[clear]\nPlease choose one of the following designs:\n"
	"1: Screen turned off\n"
	"2: GTA IV Style\n"
	"3: GTA V Style\n"
	"4: NFS HP Style (with sub-designs)\n"
	"5: DS Style\n"
	"6: UC Style\n"
	"7: HN Style\n"
	"8: Retro' Style\n"
	"9: F1 Style\n"
	"Your choice: \n",
	"[clear]\nDesign choosed: NFS HP Style.\n"
	"Please select one of the sub-designs.\n"
	"a: Driver Style\n"
	"b: Police Style\n"
	"x: Back\n"
	"Choice: \n",
	"Error!!!!\n",
	"[clear]Are you sure you want to exit[Y/N]? \n",
	"Process aborted.\n[pause 500]",
	"[clear]Thank you for using this Software\nProgrammed by Quillmoor\n[pause 2000]",
	"[clear]Choosing the design...\n",
	"Design choosed: ",
	"Do you want to see the texture[Y\\N]? \n",
};

// The pauses are as long as the English ones, but the keys differ: b quits here, and J is the yes
// where English takes Y.
const Language de = {
	"Lade Programm...\n[pause 15000]",
	"[clear]Waehlen Sie das Design-Switcher-Modus.\n"
	"1: Automatisch Switching\n"
	"2: Manuelle Switching\n"
	"b: Beenden\n"
	"Auswahl: \n",
	"Fehler!\n",
	"[clear]\nWaehlen Sie bitte ein Design:\n"
	"1: Kein Design\n"
	"2: GTA IV Style\n"
	"3: GTA V Style\n"
	"4: NFS HP Style (mit andere Designs)\n"
	"5: DS Style\n"
	"6: UC Style\n"
	"7: HN Style\n"
	"8: Alt Style\n"
	"9: F1 Style\n"
	"Ihre Auswahl: \n",
	"[clear]\nAuswahl gemacht: NFS HP Style.\n"
	"Waehlen Sie das Design.\n"
	"a: Fahrer Style\n"
	"b: Polizei Style\n"
	"x: Beenden\n"
	"Auswahl: \n",
	"Fehler!!!!\n",
	"[clear]Moechten Sie verlassen [J/N]? \n",
	"Sie haben nicht verlassen.\n[pause 500]",
	"[clear]Danke, dass Sie haben dieser Software gerannt!\nProgramm von Quillmoor\n[pause 2000]",
	"[clear]Waehlen das Design...\n",
	"Designs Auswahl gemacht : ",
	"Moechten Sie die Texturen gesehen[J\\N]? \n",
};

// The apply screen up to and with the preview question. The German screen
// copies first: it calls the design changed before anything else.
string Language::apply(const string &label, const string &stem) const
{
	// The language is told by address, not by content: a copy of en would get the German layout.
	// Callers therefore use en and de themselves or references to them. With the label "GTA V
	// Style.\n" the English screen has the label, an empty line, the mark of the copy and then the
	// success line.
	if (this == &en)
		return "[clear]Applying the selected Design:" + label + "\n" + Copied(stem) +
		       "\nDesign changed successfully!\n" + preview;
	// The mark of the copy comes straight after the clear, with no text before it. The label's
	// newline and the two after it leave two empty lines before the last message.
	return "[clear]" + Copied(stem) + "* Das Design wurde erfolgreich geaendert:\n" + label +
	       "\n\nDesign geaendert!\n" + preview;
}

// One run of the program: what it is fed, and the output and exit status it must give. The
// expected text is written with plain \n and goes through Lines before it is compared.
struct Case {
	const char *name;
	string input;
	string expected;
	int status;
	// Settings as NAME=value, such as SWITCHER_TIME=1700000000. The empty default lets the cases
	// that need none leave it out.
	std::vector<string> env = {};
};

// Both checks are non-fatal, so a wrong output does not hide a wrong status, and the rest of a
// table still runs. The name in the message tells which case failed.
void Expect(const Case &k)
{
	Outcome o = Switch(k.input, k.env);
	EXPECT_EQ(o.out, Lines(k.expected)) << k.name;
	EXPECT_EQ(o.status, k.status) << k.name;
}

TEST(Transcript, MenusAndFarewell)
{
	// The language answer leaves no mark of its own, so the loading text of the chosen language
	// follows the language screen directly.
	const string en_start = start + en.loading, de_start = start + de.loading;
	// Each byte that is not white space is one answer, and line ends do not matter. In "1\n2 4
	// b\nn\n" the 2, 4 and b answer three menus in turn. The two bytes of \xc3\xa4 give two errors
	// and the four of \033[3~ give four, each with the menu drawn again. In "3q" the q is still
	// waiting after the key wait and answers the mode menu. The sub-design menu differs from the
	// others in its longer error text.
	const Case cases[] = {
		{"english quit", "1\nq\ny\n", en_start + en.mode + en.sure + en.bye, 0},
		{"german quit", "2\nB\nJ\n", de_start + de.mode + de.sure + de.bye, 0},
		{"english: b is no quit key, J declines, Q and Y accepted", "1\nb\nq\nJ\nQ\nY\n",
		 en_start + en.mode + en.error + en.mode + en.sure + en.declined + en.mode +
		         en.sure + en.bye,
		 0},
		{"german: q is no quit key, Y declines", "2\nq\nb\nY\nb\nj\n",
		 de_start + de.mode + de.error + de.mode + de.sure + de.declined + de.mode +
		         de.sure + de.bye,
		 0},
		{"yes: only the y is read", "1\nq\nyes\n", en_start + en.mode + en.sure + en.bye, 0},
		{"white space is no answer", " \t\r\v\f\n\n   \n2\nb\nj\n",
		 de_start + de.mode + de.sure + de.bye, 0},
		{"one line answers several screens", "1\n2 4 b\nn\n",
		 en_start + en.mode + en.designs + en.sub +
		         en.apply("NFS HP Police Style.\n", "HP2") + en.bye,
		 0},
		{"design menu: 0 and letters are errors, x goes back to it",
		 "1\n2\n0\nk\n4\nx\n4\nz\nA\nn\n",
		 en_start + en.mode + en.designs + en.error + en.designs + en.error + en.designs +
		         en.sub + en.designs + en.sub + en.longerror + en.sub +
		         en.apply("NFS HP Driver Style.\n", "HP1") + en.bye,
		 0},
		{"german x goes back too", "2\n2\n4\nX\n?\n4\nB\nn\n",
		 de_start + de.mode + de.designs + de.sub + de.designs + de.error + de.designs +
		         de.sub + de.apply("NFS HP Polizei Style.\n", "HP2") + de.bye,
		 0},
		{"pending key survives the fallback wait", "3q\ny\n",
		 start + fallback + en.loading + en.mode + en.sure + en.bye, 0},
		{"english preview needs Y, not J", "1\n2\n2\nJ\n",
		 en_start + en.mode + en.designs + en.apply("GTA IV Style.\n", "IV") + en.bye, 0},
		{"german preview needs J, not Y", "2\n2\n8\nY\n",
		 de_start + de.mode + de.designs + de.apply("Alt Style.\n", "N") + de.bye, 0},
		{"from a pipe every byte of a letter is an answer", "1\n\xc3\xa4q\ny\n",
		 en_start + en.mode + en.error + en.mode + en.error + en.mode + en.sure + en.bye, 0},
		{"from a pipe every byte of an escape sequence is an answer", "1\n\033[3~q\ny\n",
		 en_start + en.mode + en.error + en.mode + en.error + en.mode + en.error + en.mode +
		         en.error + en.mode + en.sure + en.bye,
		 0},
	};
	for (const Case &k : cases)
		Expect(k);
}

// A language key other than 1 or 2 gives the message, the key wait and then an English run; e is
// no key for English either.
TEST(Transcript, FallbackToEnglish)
{
	// Each key is a single byte: a second one would be taken as an answer to the mode menu. \x80
	// stands for a byte outside ASCII, which is negative where char is signed.
	for (string key : {"3", "0", "e", "E", "\x80"})
		Expect({"fallback", key + "\nq\ny\n",
		        start + fallback + en.loading + en.mode + en.sure + en.bye, 0});
}

// Every design from the menus, in both languages, with its preview.
TEST(Transcript, Catalogue)
{
	// The keys to type at the design menu, the stem of the design's files, and the label each
	// language shows on the apply screen.
	struct Row {
		string keys, stem, en, de;
	};
	// The labels are those of the apply screen, which can differ from the menu: the menu offers
	// "Screen turned off", and applying it says "Screen off.". Each ends in the newline that apply
	// expects.
	const Row rows[] = {
		{"1", "Off", "Screen off.\n", "Keine Design.\n"},
		{"2", "IV", "GTA IV Style.\n", "GTA IV Style.\n"},
		{"3", "V", "GTA V Style.\n", "GTA V Style.\n"},
		{"4a", "HP1", "NFS HP Driver Style.\n", "NFS HP Fahrer Style.\n"},
		{"4b", "HP2", "NFS HP Police Style.\n", "NFS HP Polizei Style.\n"},
		{"5", "DS", "DS Style.\n", "DS Style.\n"},
		{"6", "UC", "UC Style.\n", "UC Style.\n"},
		{"7", "HN", "HN Style.\n", "HN Style.\n"},
		{"8", "N", "Retro' Style.\n", "Alt Style.\n"},
		{"9", "F1", "F1 Style.\n", "F1 Style.\n"},
	};
	for (const Row &r : rows) {
		// Two keys mean that the sub-design menu comes in between: in "4a" the 4 opens it and the
		// a picks from it, with no line end needed between them.
		const bool sub = r.keys.size() == 2;
		// Yes at the preview question puts the mark of the picture's command line before the
		// farewell. The English run says it in lower case and the German one in upper case, so
		// both spellings are covered.
		Expect({"english", "1\n2\n" + r.keys + "\ny\n",
		        start + en.loading + en.mode + en.designs + (sub ? en.sub : "") +
		                en.apply(r.en, r.stem) + Shown(r.stem) + en.bye,
		        0});
		Expect({"german", "2\n2\n" + r.keys + "\nJ\n",
		        start + de.loading + de.mode + de.designs + (sub ? de.sub : "") +
		                de.apply(r.de, r.stem) + Shown(r.stem) + de.bye,
		        0});
	}
}

// The end of input before a design is applied ends the run with status 1
// and nothing changed; at the preview question it answers no.
TEST(Transcript, EndOfInput)
{
	// The transcript stops right after the prompt that found no answer, without error text or
	// farewell. A last byte without a newline still counts: "1\n2\n4" gets as far as the
	// sub-design menu. After "x" the key wait does not end the run though the input is used up;
	// the mode menu does. At the preview question the design is applied already, so the farewell
	// follows and the status is 0.
	const Case cases[] = {
		{"language screen", "", start, 1},
		{"language screen, blanks only", "  \n\n", start, 1},
		{"mode menu", "1\n", start + en.loading + en.mode, 1},
		{"design menu", "2\n2\n", start + de.loading + de.mode + de.designs, 1},
		{"sub-design menu", "1\n2\n4", start + en.loading + en.mode + en.designs + en.sub, 1},
		{"quit confirmation", "1\nq", start + en.loading + en.mode + en.sure, 1},
		{"after the fallback", "x", start + fallback + en.loading + en.mode, 1},
		{"preview question", "1\n2\n3",
		 start + en.loading + en.mode + en.designs + en.apply("GTA V Style.\n", "V") + en.bye, 0},
		{"german preview question", "2\n2\n3\n",
		 start + de.loading + de.mode + de.designs + de.apply("GTA V Style.\n", "V") + de.bye, 0},
	};
	for (const Case &k : cases)
		Expect(k);
}

// Every reason a copy or a preview fails for, in both languages: the path
// named, the reason, and one line that says what to do. A failed copy never
// calls the design changed and ends with status 2; a failed preview ends
// the run well.
struct Reason {
	// It also goes into the test's name, so it must be letters, digits and underscores, and unique
	// within its list. ENOENT may stand in both lists because the names begin with copy_ or show_.
	const char *err;  // as the recording build names it
	// For each language, the reason printed after the path and the advice printed on the line
	// below it.
	string en, en_help, de, de_help;
};

// A case: a reason of the copy or of the preview, in a language.
struct Failure {
	// Held by value, since the lists it comes from are gone once Failures returns; err points to a
	// literal, which lasts.
	Reason reason;
	bool copy, german;
};

// Builds the table of parameters: each reason once per language. Without Windows that is 22 copy
// and 4 preview reasons in two languages, 52 cases; with it the quota falls away and 50 remain. It
// runs before the tests do, so SWITCHER_CRLF must be in the environment from the start; a test
// that set it would be too late.
std::vector<Failure> Failures()
{
	// Being set is what counts, even to an empty value: the pointer itself becomes the bool.
	const bool windows = getenv("SWITCHER_CRLF");
	const string place = windows ? "files\\ZK7\\Ostrivane" : "files/ZK7/Ostrivane";
	// Shared by the missing file and the missing folder of a copy and by the missing file of a
	// preview, which all call for the same advice.
	const string en_place = "Start the switcher from its own folder beside the game's Autos folder, "
	                        "with " + place + " below it.";
	const string de_place = "Starten Sie den Switcher aus seinem eigenen Ordner neben dem Ordner "
	                        "Autos des Spiels, mit " + place + " darin.";
	// Several reasons share their words and differ in the advice: EBUSY, HELD and UNDONE are all
	// "In use by another program", and EACCES and UNREADABLE are both "Permission denied".
	// Checking the help line is what tells them apart. The list is not const because the quota may
	// be added below.
	std::vector<Reason> copying = {
		{"ENOENT", "No such file or folder",
		 en_place,
		 "Datei oder Ordner nicht gefunden",
		 de_place},
		{"ENOTDIR", "No such folder",
		 en_place,
		 "Ordner nicht gefunden",
		 de_place},
		{"EISDIR", "Is a folder",
		 "A folder is in the way: move or rename it, then run the switcher again.",
		 "Ist ein Ordner",
		 "Ein Ordner steht im Weg: verschieben oder benennen Sie ihn um und starten Sie den "
		 "Switcher dann erneut."},
		{"NOTREG", "Not a plain file", "Put a plain file in its place, then run the switcher again.",
		 "Keine gewoehnliche Datei",
		 "Ersetzen Sie sie durch eine gewoehnliche Datei und starten Sie den Switcher dann erneut."},
		{"EACCES", "Permission denied",
		 windows ? "If the game lies in a protected folder such as Program Files, start the "
		           "switcher as administrator; or clear the file's read-only flag."
		         : "Your user needs the right to write the file or folder named above.",
		 "Zugriff verweigert",
		 windows ? "Liegt das Spiel in einem geschuetzten Ordner wie Programme, starten Sie den "
		           "Switcher als Administrator; oder entfernen Sie den Schreibschutz der Datei."
		         : "Ihr Benutzer braucht Schreibrechte fuer die oben genannte Datei oder den Ordner."},
		{"EPERM", "Not permitted",
		 windows ? "If the game lies in a protected folder such as Program Files, start the "
		           "switcher as administrator; or clear the file's read-only flag."
		         : "Your user needs the right to write the file or folder named above.",
		 "Nicht erlaubt",
		 windows ? "Liegt das Spiel in einem geschuetzten Ordner wie Programme, starten Sie den "
		           "Switcher als Administrator; oder entfernen Sie den Schreibschutz der Datei."
		         : "Ihr Benutzer braucht Schreibrechte fuer die oben genannte Datei oder den Ordner."},
		{"UNREADABLE", "Permission denied", "Your user needs the right to read the file named above.",
		 "Zugriff verweigert", "Ihr Benutzer braucht Leserechte fuer die oben genannte Datei."},
		{"EROFS", "Read-only file system",
		 "Make the disk writable, or move the game to a disk that is.",
		 "Schreibgeschuetztes Dateisystem",
		 "Machen Sie den Datentraeger beschreibbar, oder verschieben Sie das Spiel auf einen "
		 "beschreibbaren."},
		{"ENOSPC", "No space left on the disk",
		 "Free some room on the disk: the whole new texture must fit beside the old one.",
		 "Kein Platz mehr auf dem Datentraeger",
		 "Schaffen Sie Platz auf dem Datentraeger: die ganze neue Textur muss neben die alte "
		 "passen."},
		{"EFBIG", "File too large",
		 "The disk, or a limit set for your user, takes no file this large: move the game to a "
		 "disk that does, or lift the limit.",
		 "Datei zu gross",
		 "Der Datentraeger, oder eine Grenze fuer Ihren Benutzer, nimmt keine so grosse Datei: "
		 "verschieben Sie das Spiel auf einen, der es tut, oder heben Sie die Grenze auf."},
		{"EIO", "Input/output error",
		 "The disk or the network share may be failing: check it, then run the switcher again.",
		 "Ein-/Ausgabefehler",
		 "Der Datentraeger oder die Netzwerkfreigabe hat vielleicht einen Fehler: pruefen Sie "
		 "ihn und starten Sie den Switcher dann erneut."},
		{"CUTSHORT", "Copied only in part",
		 "Check that the disk has room and works, then run the switcher again.",
		 "Nur zum Teil kopiert",
		 "Pruefen Sie, ob der Datentraeger Platz hat und funktioniert, und starten Sie den "
		 "Switcher dann erneut."},
		{"ELOOP", "Too many levels of symbolic links",
		 "The links on the path named above lead in a circle: replace one of them with a real "
		 "folder or file.",
		 "Zu viele Ebenen symbolischer Verknuepfungen",
		 "Die Verknuepfungen auf dem oben genannten Pfad fuehren im Kreis: ersetzen Sie eine "
		 "durch einen echten Ordner oder eine echte Datei."},
		{"ENAMETOOLONG", "Path too long", "Move the game to a folder with a shorter path.",
		 "Pfad zu lang", "Verschieben Sie das Spiel in einen Ordner mit kuerzerem Pfad."},
		{"UNDONE", "In use by another program",
		 "The old texture waits beside it: close the program that has the file named above open, "
		 "then run the switcher again, which puts the old texture back first.",
		 "Von einem anderen Programm benutzt",
		 "Die alte Textur wartet daneben: schliessen Sie das Programm, das die oben genannte Datei "
		 "offen haelt, und starten Sie den Switcher dann erneut, der sie zuerst zurueckholt."},
		{"STOPPED", "Stopped by Ctrl+C",
		 "Nothing was changed: run the switcher again to switch the design.",
		 "Mit Strg+C abgebrochen",
		 "Nichts wurde geaendert: starten Sie den Switcher erneut, um das Design zu wechseln."},
		{"LINKED", "A link to another file",
		 "Put a copy of the file it leads to in its place, or use the switcher built for this "
		 "system.",
		 "Eine Verknuepfung auf eine andere Datei",
		 "Ersetzen Sie sie durch eine Kopie der Datei, auf die sie zeigt, oder nehmen Sie den "
		 "Switcher fuer dieses System."},
		{"EBUSY", "In use by another program", "Close the game, then run the switcher again.",
		 "Von einem anderen Programm benutzt",
		 "Schliessen Sie das Spiel und starten Sie den Switcher dann erneut."},
		{"HELD", "In use by another program",
		 "Close the program that has the file named above open, then run the switcher again.",
		 "Von einem anderen Programm benutzt",
		 "Schliessen Sie das Programm, das die oben genannte Datei offen haelt, und starten Sie "
		 "den Switcher dann erneut."},
		{"EMPTY", "Empty file",
		 "The switcher's files are damaged: unpack its download again, then run it again.",
		 "Leere Datei",
		 "Die Dateien des Switchers sind beschaedigt: entpacken Sie seinen Download erneut und "
		 "starten Sie ihn dann erneut."},
		// A reason the program has no words for: the system's own, after
		// a German sentence in a German run.
		{"ENOSYS", "Function not implemented",
		 "Check the file or folder named above, then run the switcher again.",
		 "Das System meldet: Function not implemented",
		 "Pruefen Sie die oben genannte Datei oder den Ordner und starten Sie den Switcher dann "
		 "erneut."},
	};
	// A quota, where the system has them (not Windows), is a disk full
	// for the player's user: the same advice.
	if (!windows) {
		// Found by name, so the entry may move within the list, and its advice is taken over
		// rather than written twice.
		for (const Reason &full : copying)
			if (string(full.err) == "ENOSPC") {
				// The new entry is complete, with its own copies of the advice, before push_back
				// can move the vector's contents.
				copying.push_back({"EDQUOT", "Disk quota exceeded", full.en_help,
				                   "Speicherkontingent ueberschritten", full.de_help});
				// Growing the vector may leave both full and the loop's iterators invalid, so the
				// loop has to end here.
				break;
			}
	}
	const Reason showing[] = {
		{"ENOEXEC", "No program to open it",
		 "Install an image viewer, or open the file named above by hand.",
		 "Kein Programm zum Oeffnen",
		 "Installieren Sie ein Bildprogramm, oder oeffnen Sie die oben genannte Datei selbst."},
		{"NODESKTOP", "No desktop to show it on", "Open the file named above by hand on a desktop.",
		 "Kein Desktop, um es zu zeigen",
		 "Oeffnen Sie die oben genannte Datei selbst auf einem Desktop."},
		{"NOOPENER", "No xdg-open to open it", "Install xdg-utils, or open the file named above by hand.",
		 "Kein xdg-open zum Oeffnen",
		 "Installieren Sie xdg-utils, oder oeffnen Sie die oben genannte Datei selbst."},
		{"ENOENT", "No such file or folder",
		 en_place,
		 "Datei oder Ordner nicht gefunden",
		 de_place},
	};
	std::vector<Failure> cases;
	// English comes first, with its copy reasons and then its preview reasons, followed by the
	// same order in German.
	for (const bool german : {false, true}) {
		for (const Reason &r : copying)
			cases.push_back({r, true, german});
		for (const Reason &r : showing)
			cases.push_back({r, false, german});
	}
	return cases;
}

// googletest finds this through the namespace of Failure, so it must stay beside that type.
// Without it a failing test would show the raw bytes of the struct instead of a name such as
// ENOENT.
void PrintTo(const Failure &k, std::ostream *os)
{
	*os << k.reason.err;
}

class Failed : public ::testing::TestWithParam<Failure> {};

// Each case picks GTA V Style by hand and has one step fail, named in the environment. The copy
// and the preview share the shape of the message, but differ in what is on the screen before it
// and in the status.
TEST_P(Failed, SaysWhyAndWhatToDo)
{
	const Failure &k = GetParam();
	const Reason &r = k.reason;
	// It must be a reference: apply compares addresses to tell the languages apart.
	const Language &l = k.german ? de : en;
	const string said = k.german ? r.de : r.en, help = k.german ? r.de_help : r.en_help;
	// The key wait comes before the farewell because the farewell begins with a clear, which would
	// wipe the reason and the advice off the screen at once.
	const string key = (k.german ? "Druecken Sie eine beliebige Taste.[key]"
	                             : "Press any key to continue.[key]") + l.bye;
	const string head = start + l.loading + l.mode + l.designs;
	if (k.copy) {
		const string failed = k.german ? "FEHLER! Das Design konnte nicht kopiert werden.\n"
		                               : "ERROR! The design could not be copied.\n";
		// This is the apply screen up to the point where the copy fails. English has named the
		// design by then, while German has printed nothing but the mark, so the error follows that
		// directly.
		const string screen = k.german ? "[clear]" + Copied("V")
		                               : "[clear]Applying the selected Design:GTA V Style.\n\n" +
		                                         Copied("V") + "\n";
		// The setting reads, for instance, SWITCHER_COPY=ENOENT:S/Screen.ptx, and the same path
		// must come back in front of the reason. The last answer in the input goes unused, as the
		// preview question is not asked after a failed copy.
		Expect({r.err, k.german ? "2\n2\n3\nj\n" : "1\n2\n3\ny\n",
		        head + screen + failed + "S/Screen.ptx: " + said + "\n" + help + "\n" + key, 2,
		        {string("SWITCHER_COPY=") + r.err + ":S/Screen.ptx"}});
	} else {
		const string failed = k.german ? "FEHLER! Das Bild konnte nicht geoeffnet werden.\n"
		                               : "ERROR! The picture could not be opened.\n";
		// Here the whole apply screen comes first, success line included, and the mark of the
		// picture's command line stands before the error. The design has been changed, so the
		// status stays 0.
		Expect({r.err, k.german ? "2\n2\n3\nj\n" : "1\n2\n3\ny\n",
		        head + l.apply("GTA V Style.\n", "V") + Shown("V") + failed + "S/V.jpg: " + said +
		                "\n" + help + "\n" + key,
		        0, {string("SWITCHER_SHOW=") + r.err + ":S/V.jpg"}});
	}
}

// Each case is named KIND_ERR_LANGUAGE (copy_ENOENT_german): the mutants of
// every reason's words and advice pick their cases by that rule, which
// tests/mutants.toml writes down once ([reasons] cases).
INSTANTIATE_TEST_SUITE_P(Transcript, Failed, ::testing::ValuesIn(Failures()),
                         [](const ::testing::TestParamInfo<Failure> &i) {
	                         return string(i.param.copy ? "copy_" : "show_") + i.param.reason.err +
	                                (i.param.german ? "_german" : "_english");
                         });

// The design a run draws, given the whole transcript; 0 if it matches none.
int Drawn(const Language &l, const string &head, const string &out)
{
	// Indexed by language, design and place: first the label announced after the draw, then the
	// one on the apply screen. They differ for the first design, "Screen turned off." against
	// "Screen off." and "Kein Design." against "Keine Design.". The designs must stand in the
	// order of stems, since one index serves both.
	static const char *const labels[2][10][2] = {
		{{"Screen turned off.\n", "Screen off.\n"}, {"GTA IV Style.\n", "GTA IV Style.\n"},
		 {"GTA V Style.\n", "GTA V Style.\n"},
		 {"NFS HP Driver Style.\n", "NFS HP Driver Style.\n"},
		 {"NFS HP Police Style.\n", "NFS HP Police Style.\n"}, {"DS Style.\n", "DS Style.\n"},
		 {"UC Style.\n", "UC Style.\n"}, {"HN Style.\n", "HN Style.\n"},
		 {"Retro' Style.\n", "Retro' Style.\n"}, {"F1 Style.\n", "F1 Style.\n"}},
		{{"Kein Design.\n", "Keine Design.\n"}, {"GTA IV Style.\n", "GTA IV Style.\n"},
		 {"GTA V Style.\n", "GTA V Style.\n"},
		 {"NFS HP Fahrer Style.\n", "NFS HP Fahrer Style.\n"},
		 {"NFS HP Polizei Style.\n", "NFS HP Polizei Style.\n"},
		 {"DS Style.\n", "DS Style.\n"}, {"UC Style.\n", "UC Style.\n"},
		 {"HN Style.\n", "HN Style.\n"}, {"Alt Style.\n", "Alt Style.\n"},
		 {"F1 Style.\n", "F1 Style.\n"}},
	};
	// By address again, so l has to be en or de itself.
	const int i = &l == &en ? 0 : 1;
	// Builds the full transcript for each design and compares all of it, so a wrong byte anywhere
	// gives 0. No picture command is expected, which means the run must have declined the preview.
	// The result is the place in the table plus one, not the menu key: the police style under 4b
	// gives 5.
	for (int d = 0; d < 10; d++)
		if (out == Lines(head + l.mode + l.choosing + l.chosen + labels[i][d][0] +
		                 l.apply(labels[i][d][1], stems[d]) + l.bye))
			return d + 1;
	return 0;
}

// Fixes the clock to make the draw repeatable, then moves it on second by second until each of the
// ten designs has come up.
TEST(Transcript, RandomPick)
{
	std::set<int> seen;
	// Stops as soon as all ten are seen, and after 400 seeds at the latest. The fixed first second
	// makes every run of the test try the same seeds.
	for (int t = 1700000000; t < 1700000400 && seen.size() < 10; t++) {
		const std::vector<string> clock = {"SWITCHER_TIME=" + std::to_string(t)};
		Outcome a = Switch("1\n1\nn\n", clock);
		int d = Drawn(en, start + en.loading, a.out);
		// This has to end the test: a 0 put into seen would count as one of the ten designs.
		ASSERT_NE(d, 0) << "seed " << t << ":\n" << a.out;
		EXPECT_EQ(a.status, 0);
		seen.insert(d);
		// True for the first seed, and again for following ones as long as they draw the same
		// design, so the repeat is checked at least once without doubling every run.
		if (seen.size() == 1) {
			// The seed is the time in whole seconds: the same second
			// draws the same design.
			EXPECT_EQ(Switch("1\n1\nn\n", clock).out, a.out);
		}
	}
	EXPECT_EQ(seen.size(), 10u) << "every design can be drawn";

	// One German seed checks the screens of the automatic mode in that language; which design it
	// draws is left open.
	Outcome g = Switch("2\n1\nn\n", {"SWITCHER_TIME=1700000000"});
	EXPECT_NE(Drawn(de, start + de.loading, g.out), 0) << g.out;
}

} // namespace
