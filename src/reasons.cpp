// What a failure tells the player: the reasons a copy or a picture fails
// for, in both languages, and for each what the player can do about it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "switcher.h"

namespace {

#ifdef _WIN32
// A macro rather than a variable, as the compiler joins it with the string literals on both sides
// of it in place. The doubled backslashes print as single ones.
#define PLACE "files\\ZK7\\Ostrivane"
#else
#define PLACE "files/ZK7/Ostrivane"
#endif

// What the player can do about a failure, in the run's language.
const char *const place[2] = {
	"Start the switcher from its own folder beside the game's Autos folder, "
	"with " PLACE " below it.",
	"Starten Sie den Switcher aus seinem eigenen Ordner neben dem Ordner Autos "
	"des Spiels, mit " PLACE " darin.",
};
#ifdef _WIN32
// Serves both EACCES and EPERM. The read-only flag is mentioned because Obstacle answers EACCES
// for a texture that carries it, just as Errno does for a refused access.
const char *const rights[2] = {
	"If the game lies in a protected folder such as Program Files, start the "
	"switcher as administrator; or clear the file's read-only flag.",
	"Liegt das Spiel in einem geschuetzten Ordner wie Programme, starten Sie den "
	"Switcher als Administrator; oder entfernen Sie den Schreibschutz der Datei.",
};
#else
const char *const rights[2] = {
	"Your user needs the right to write the file or folder named above.",
	"Ihr Benutzer braucht Schreibrechte fuer die oben genannte Datei oder den Ordner.",
};
#endif
// UNREADABLE shows the same reason as EACCES, but the right to write would not help with a file
// that can't be read, so it has a row of its own with this advice.
const char *const reading[2] = {
	"Your user needs the right to read the file named above.",
	"Ihr Benutzer braucht Leserechte fuer die oben genannte Datei.",
};
const char *const busy[2] = {
	"Close the game, then run the switcher again.",
	"Schliessen Sie das Spiel und starten Sie den Switcher dann erneut.",
};
// HELD and EBUSY print the same reason and differ only in the advice: here the holder need not be
// the game. Lock, for one, gives HELD when another run has kept the folder's mutex for five
// minutes.
const char *const holder[2] = {
	"Close the program that has the file named above open, then run the switcher again.",
	"Schliessen Sie das Programm, das die oben genannte Datei offen haelt, und starten Sie "
	"den Switcher dann erneut.",
};
const char *const unpack[2] = {
	"The switcher's files are damaged: unpack its download again, then run it again.",
	"Die Dateien des Switchers sind beschaedigt: entpacken Sie seinen Download erneut und "
	"starten Sie ihn dann erneut.",
};
// The pronouns here and in plain lean on the reason printed one line earlier: the German "sie"
// agrees with Verknuepfung or Datei there, so change the two texts together.
const char *const linked[2] = {
	"Put a copy of the file it leads to in its place, or use the switcher built for this "
	"system.",
	"Ersetzen Sie sie durch eine Kopie der Datei, auf die sie zeigt, oder nehmen Sie den "
	"Switcher fuer dieses System.",
};
const char *const plain[2] = {
	"Put a plain file in its place, then run the switcher again.",
	"Ersetzen Sie sie durch eine gewoehnliche Datei und starten Sie den Switcher dann erneut.",
};
const char *const inway[2] = {
	"A folder is in the way: move or rename it, then run the switcher again.",
	"Ein Ordner steht im Weg: verschieben oder benennen Sie ihn um und starten Sie den "
	"Switcher dann erneut.",
};
const char *const readonly[2] = {
	"Make the disk writable, or move the game to a disk that is.",
	"Machen Sie den Datentraeger beschreibbar, oder verschieben Sie das Spiel auf einen "
	"beschreibbaren.",
};
// The old texture stays until the new one is whole, so its own room doesn't count: putting a 20 MB
// texture over one of 20 MB needs 20 MB free, not none.
const char *const room[2] = {
	"Free some room on the disk: the whole new texture must fit beside the old one.",
	"Schaffen Sie Platz auf dem Datentraeger: die ganze neue Textur muss neben die alte "
	"passen.",
};
const char *const large[2] = {
	"The disk, or a limit set for your user, takes no file this large: move the game to a "
	"disk that does, or lift the limit.",
	"Der Datentraeger, oder eine Grenze fuer Ihren Benutzer, nimmt keine so grosse Datei: "
	"verschieben Sie das Spiel auf einen, der es tut, oder heben Sie die Grenze auf.",
};
// Worded as a guess because EIO is also the fallback: Errno in src/windows.cpp gives it for system
// errors it has no case for, and Copy when COPY failed and no cause was found.
const char *const failing[2] = {
	"The disk or the network share may be failing: check it, then run the switcher again.",
	"Der Datentraeger oder die Netzwerkfreigabe hat vielleicht einen Fehler: pruefen Sie "
	"ihn und starten Sie den Switcher dann erneut.",
};
const char *const partly[2] = {
	"Check that the disk has room and works, then run the switcher again.",
	"Pruefen Sie, ob der Datentraeger Platz hat und funktioniert, und starten Sie den "
	"Switcher dann erneut.",
};
const char *const loop[2] = {
	"The links on the path named above lead in a circle: replace one of them with a real "
	"folder or file.",
	"Die Verknuepfungen auf dem oben genannten Pfad fuehren im Kreis: ersetzen Sie eine "
	"durch einen echten Ordner oder eine echte Datei.",
};
// On Windows the limit is tighter than the texture's own path: Obstacle adds the suffix of the
// name the old texture is set aside under, and the sum must stay below MAX_PATH.
const char *const shorter[2] = {
	"Move the game to a folder with a shorter path.",
	"Verschieben Sie das Spiel in einen Ordner mit kuerzerem Pfad.",
};
// The promise rests on Replace, which calls Heal before it looks at or copies anything, so the
// next run deals first with what this one left.
const char *const beside[2] = {
	"The old texture waits beside it: close the program that has the file named above open, "
	"then run the switcher again, which puts the old texture back first.",
	"Die alte Textur wartet daneben: schliessen Sie das Programm, das die oben genannte Datei "
	"offen haelt, und starten Sie den Switcher dann erneut, der sie zuerst zurueckholt.",
};
// "Nothing was changed" holds because Replace gives STOPPED only after Back has succeeded; if Back
// fails, its own error is told instead.
const char *const again[2] = {
	"Nothing was changed: run the switcher again to switch the design.",
	"Nichts wurde geaendert: starten Sie den Switcher erneut, um das Design zu wechseln.",
};
const char *const viewer[2] = {
	"Install an image viewer, or open the file named above by hand.",
	"Installieren Sie ein Bildprogramm, oder oeffnen Sie die oben genannte Datei selbst.",
};
const char *const opener[2] = {
	"Install xdg-utils, or open the file named above by hand.",
	"Installieren Sie xdg-utils, oder oeffnen Sie die oben genannte Datei selbst.",
};
const char *const desktop[2] = {
	"Open the file named above by hand on a desktop.",
	"Oeffnen Sie die oben genannte Datei selbst auf einem Desktop.",
};
// The advice for an err without a row, such as the EINVAL that Quoted gives for a malformed
// command line. No row points here.
const char *const other[2] = {
	"Check the file or folder named above, then run the switcher again.",
	"Pruefen Sie die oben genannte Datei oder den Ordner und starten Sie den Switcher dann "
	"erneut.",
};

// The reasons a copy or a preview fails, and what to do about each.
const struct {
	// Values from errno are positive and the switcher's own reasons run from -1 to -10, so both
	// kinds share this field without a clash.
	int err;
	const char *why[2];
	// Points at the first element of one of the pairs above, which several rows may share. Tell
	// compares this address with place, so a row that needs the whereabouts treatment must point
	// at place itself, not at a copy of its text.
	const char *const *what;
} reasons[] = {
	{.err = ENOENT, .why = {"No such file or folder", "Datei oder Ordner nicht gefunden"},
	 .what = place},
	{.err = ENOTDIR, .why = {"No such folder", "Ordner nicht gefunden"}, .what = place},
	{.err = EISDIR, .why = {"Is a folder", "Ist ein Ordner"}, .what = inway},
	{.err = NOTREG, .why = {"Not a plain file", "Keine gewoehnliche Datei"}, .what = plain},
	{.err = EACCES, .why = {"Permission denied", "Zugriff verweigert"}, .what = rights},
	{.err = EPERM, .why = {"Not permitted", "Nicht erlaubt"}, .what = rights},
	{.err = UNREADABLE, .why = {"Permission denied", "Zugriff verweigert"}, .what = reading},
	{.err = EROFS, .why = {"Read-only file system", "Schreibgeschuetztes Dateisystem"},
	 .what = readonly},
	{.err = ENOSPC, .why = {"No space left on the disk", "Kein Platz mehr auf dem Datentraeger"},
	 .what = room},
#ifdef EDQUOT
	{.err = EDQUOT, .why = {"Disk quota exceeded", "Speicherkontingent ueberschritten"},
	 .what = room},
#endif
	{.err = EFBIG, .why = {"File too large", "Datei zu gross"}, .what = large},
	{.err = EIO, .why = {"Input/output error", "Ein-/Ausgabefehler"}, .what = failing},
	{.err = CUTSHORT, .why = {"Copied only in part", "Nur zum Teil kopiert"}, .what = partly},
	{.err = ELOOP,
	 .why = {"Too many levels of symbolic links", "Zu viele Ebenen symbolischer Verknuepfungen"},
	 .what = loop},
	{.err = ENAMETOOLONG, .why = {"Path too long", "Pfad zu lang"}, .what = shorter},
	{.err = UNDONE, .why = {"In use by another program", "Von einem anderen Programm benutzt"},
	 .what = beside},
	{.err = STOPPED, .why = {"Stopped by Ctrl+C", "Mit Strg+C abgebrochen"}, .what = again},
	{.err = LINKED, .why = {"A link to another file", "Eine Verknuepfung auf eine andere Datei"},
	 .what = linked},
	{.err = EBUSY, .why = {"In use by another program", "Von einem anderen Programm benutzt"},
	 .what = busy},
	{.err = HELD, .why = {"In use by another program", "Von einem anderen Programm benutzt"},
	 .what = holder},
	{.err = EMPTY, .why = {"Empty file", "Leere Datei"}, .what = unpack},
	{.err = ENOEXEC, .why = {"No program to open it", "Kein Programm zum Oeffnen"},
	 .what = viewer},
	{.err = NODESKTOP, .why = {"No desktop to show it on", "Kein Desktop, um es zu zeigen"},
	 .what = desktop},
	{.err = NOOPENER, .why = {"No xdg-open to open it", "Kein xdg-open zum Oeffnen"},
	 .what = opener},
};

} // namespace

// Says what could not be done, naming the path at fault, why, and what the
// player can do about it, and holds it until a key is pressed (Tell says
// the same with no wait). A reason the table lacks is given in the
// system's words, after a sentence in the run's language.
void Fail(int language, const char *const what[2], const std::string &bad, int err)
{
	static const char *const press[2] = {
		"Press any key to continue.",
		"Druecken Sie eine beliebige Taste.",
	};

	// No whereabouts is passed, so a missing file or folder gets the advice in place unchanged.
	Tell(stdout, language, what, bad, err);
	fputs(press[language - 1], stdout);
	// On Windows, Key flushes the prompt, which has no line end, and returns at once when input
	// isn't a terminal, so a piped run doesn't hang here.
	Key();
}

// Prints three lines: what failed, the path with the reason, and the advice. With language 2 and
// EACCES the second ends in "Zugriff verweigert" and the third is rights[1]. The language must be
// 1 or 2, as it indexes each pair less one, unchecked.
void Tell(FILE *to, int language, const char *const what[2], const std::string &bad, int err,
          const char *whereabouts)
{
	static const char *const reported[2] = {"", "Das System meldet: "};
	// Stays null unless a row matches, which is what sends the reason to strerror below.
	const char *why = nullptr;
	const char *const *help = other;

	// A plain search, so the order of the rows doesn't matter. It runs on after a match: if two
	// rows had the same err, the later one would win.
	for (const auto &r : reasons)
		if (r.err == err) {
			why = r.why[language - 1];
			help = r.what;
		}
	fprintf(to, "%s\n%s: ", what[language - 1], bad.c_str());
	// The negative reasons must each keep a row in the table: strerror knows only the system's
	// errno values and has no words for them.
	if (why)
		fprintf(to, "%s\n", why);
	else
		fprintf(to, "%s%s\n", reported[language - 1], strerror(err));
	// Compares addresses, not text: only ENOENT and ENOTDIR lead to place, so whereabouts replaces
	// the advice for those two alone. It is one string, not a pair, so the caller must pass it in
	// the run's language already.
	fprintf(to, "%s\n", help == place && whereabouts ? whereabouts : help[language - 1]);
}

