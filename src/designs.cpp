// The ten designs and putting one of them on the car.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "switcher.h"

#define ASSETS "files\\ZK7\\Ostrivane\\"
#define SCREEN "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx"

const Design Designs[10] = {
	{.stem = "Off", .pick = {"Screen turned off.\n", "Kein Design.\n"},
	 .apply = {"Screen off.\n", "Keine Design.\n"}},
	{.stem = "IV", .pick = {"GTA IV Style.\n", "GTA IV Style.\n"},
	 .apply = {"GTA IV Style.\n", "GTA IV Style.\n"}},
	{.stem = "V", .pick = {"GTA V Style.\n", "GTA V Style.\n"},
	 .apply = {"GTA V Style.\n", "GTA V Style.\n"}},
	{.stem = "HP1", .pick = {"NFS HP Driver Style.\n", "NFS HP Fahrer Style.\n"},
	 .apply = {"NFS HP Driver Style.\n", "NFS HP Fahrer Style.\n"}},
	{.stem = "HP2", .pick = {"NFS HP Police Style.\n", "NFS HP Polizei Style.\n"},
	 .apply = {"NFS HP Police Style.\n", "NFS HP Polizei Style.\n"}},
	{.stem = "DS", .pick = {"DS Style.\n", "DS Style.\n"},
	 .apply = {"DS Style.\n", "DS Style.\n"}},
	{.stem = "UC", .pick = {"UC Style.\n", "UC Style.\n"},
	 .apply = {"UC Style.\n", "UC Style.\n"}},
	{.stem = "HN", .pick = {"HN Style.\n", "HN Style.\n"},
	 .apply = {"HN Style.\n", "HN Style.\n"}},
	{.stem = "N", .pick = {"Retro' Style.\n", "Alt Style.\n"},
	 .apply = {"Retro' Style.\n", "Alt Style.\n"}},
	{.stem = "F1", .pick = {"F1 Style.\n", "F1 Style.\n"},
	 .apply = {"F1 Style.\n", "F1 Style.\n"}},
};

std::string CopyLine(int design)
{
	return std::string("COPY \"" ASSETS) + Designs[design - 1].stem +
	       ".ptx\" \"" SCREEN "\" > NUL";
}

std::string ShowLine(int design)
{
	return std::string("CALL \"" ASSETS) + Designs[design - 1].stem + ".jpg\"";
}

namespace {

// The reasons a copy or a preview fails, in the run's language.
const struct {
	int err;
	const char *why[2];
} reasons[] = {
	{.err = ENOENT, .why = {"No such file or folder", "Datei oder Ordner nicht gefunden"}},
	{.err = ENOTDIR, .why = {"No such folder", "Ordner nicht gefunden"}},
	{.err = EISDIR, .why = {"Is a folder", "Ist ein Ordner"}},
	{.err = NOTREG, .why = {"Not a plain file", "Keine gewoehnliche Datei"}},
	{.err = EACCES, .why = {"Permission denied", "Zugriff verweigert"}},
	{.err = EPERM, .why = {"Not permitted", "Nicht erlaubt"}},
	{.err = EROFS, .why = {"Read-only file system", "Schreibgeschuetztes Dateisystem"}},
	{.err = ENOSPC, .why = {"No space left on the disk", "Kein Platz mehr auf dem Datentraeger"}},
#ifdef EDQUOT
	{.err = EDQUOT, .why = {"Disk quota exceeded", "Speicherkontingent ueberschritten"}},
#endif
	{.err = EFBIG, .why = {"File too large", "Datei zu gross"}},
	{.err = EIO, .why = {"Input/output error", "Ein-/Ausgabefehler"}},
	{.err = CUTSHORT, .why = {"Copied only in part", "Nur zum Teil kopiert"}},
	{.err = LINKED, .why = {"A link to another file", "Eine Verknuepfung auf eine andere Datei"}},
	{.err = EBUSY, .why = {"In use by another program", "Von einem anderen Programm benutzt"}},
	{.err = ENOEXEC, .why = {"No program to open it", "Kein Programm zum Oeffnen"}},
};

#ifdef _WIN32
#define PLACE "files\\ZK7\\Ostrivane"
#else
#define PLACE "files/ZK7/Ostrivane"
#endif

const char *const place[2] = {
	"Start the switcher from its own folder beside the game's Autos folder, "
	"with " PLACE " below it.",
	"Starten Sie den Switcher aus seinem eigenen Ordner neben dem Ordner Autos "
	"des Spiels, mit " PLACE " darin.",
};
#ifdef _WIN32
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

const char *const busy[2] = {
	"Close the game, then run the switcher again.",
	"Schliessen Sie das Spiel und starten Sie den Switcher dann erneut.",
};

const char *const linked[2] = {
	"Put a copy of the file it leads to in its place, or use the switcher built for this "
	"system.",
	"Ersetzen Sie sie durch eine Kopie der Datei, auf die sie zeigt, oder nehmen Sie den "
	"Switcher fuer dieses System.",
};

// What the player can do about a failed copy.
const struct {
	int err;
	const char *const *what;
} hints[] = {
	{.err = EBUSY, .what = busy},
	{.err = LINKED, .what = linked},
	{.err = EACCES, .what = rights},
	{.err = EPERM, .what = rights},
	{.err = ENOENT, .what = place},
	{.err = ENOTDIR, .what = place},
};

const char *Why(int err, int language)
{
	for (const auto &r : reasons)
		if (r.err == err)
			return r.why[language - 1];
	return strerror(err);
}

// Says what could not be done, with help what to do about it, and holds it
// until a key is pressed.
void Fail(int language, const char *const what[2], const std::string &bad, int err, bool help)
{
	static const char *const press[2] = {
		"Press any key to continue.",
		"Druecken Sie eine beliebige Taste.",
	};

	printf("%s\n%s: %s\n", what[language - 1], bad.c_str(), Why(err, language));
	for (const auto &h : hints)
		if (help && h.err == err)
			printf("%s\n", h.what[language - 1]);
	fputs(press[language - 1], stdout);
	Key();
}

} // namespace

void DS(int design, int language)
{
	static const char *const nocopy[2] = {
		"ERROR! The design could not be copied.",
		"FEHLER! Das Design konnte nicht kopiert werden.",
	};
	static const char *const noshow[2] = {
		"ERROR! The picture could not be opened.",
		"FEHLER! Das Bild konnte nicht geoeffnet werden.",
	};
	const Design &d = Designs[design - 1];
	std::string bad;
	int err;

	Clear();
	if (language == 2) {
		// This screen says "successfully" before the texture is in
		// place, so the copy comes first.
		err = Copy(CopyLine(design).c_str(), bad);
		if (!err)
			printf("* Das Design wurde erfolgreich geaendert:\n%s\n\nDesign geaendert!\n",
			       d.apply[1]);
	} else {
		printf("Applying the selected Design:%s\n", d.apply[0]);
		err = Copy(CopyLine(design).c_str(), bad);
		fputs("\n", stdout);
		if (!err)
			fputs("Design changed successfully!\n", stdout);
	}
	if (err) {
		Fail(language, nocopy, bad, err, true);
		End(language, 2);
	}

	// The end of input answers no.
	Ask(language == 2 ? "Moechten Sie die Texturen gesehen[J\\N]? "
	                  : "Do you want to see the texture[Y\\N]? ");
	if (Hit(language == 2 ? 'j' : 'y')) {
		err = Show(ShowLine(design).c_str(), bad);
		if (err)
			Fail(language, noshow, bad, err, false);
	}
	End(language);
}
