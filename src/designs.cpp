// The ten designs and putting one of them on the car.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "switcher.h"

#define ASSETS "files\\ZK7\\Ostrivane\\"
#define SCREEN "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx"

const Design Designs[10] = {
	{"Off", {"Screen turned off.\n", "Kein Design.\n"}, {"Screen off.\n", "Keine Design.\n"}},
	{"IV", {"GTA IV Style.\n", "GTA IV Style.\n"}, {"GTA IV Style.\n", "GTA IV Style.\n"}},
	{"V", {"GTA V Style.\n", "GTA V Style.\n"}, {"GTA V Style.\n", "GTA V Style.\n"}},
	{"HP1", {"NFS HP Driver Style.\n", "NFS HP Fahrer Style.\n"},
	        {"NFS HP Driver Style.\n", "NFS HP Fahrer Style.\n"}},
	{"HP2", {"NFS HP Police Style.\n", "NFS HP Polizei Style.\n"},
	        {"NFS HP Police Style.\n", "NFS HP Polizei Style.\n"}},
	{"DS", {"DS Style.\n", "DS Style.\n"}, {"DS Style.\n", "DS Style.\n"}},
	{"UC", {"UC Style.\n", "UC Style.\n"}, {"UC Style.\n", "UC Style.\n"}},
	{"HN", {"HN Style.\n", "HN Style.\n"}, {"HN Style.\n", "HN Style.\n"}},
	{"N", {"Retro' Style.\n", "Alt Style.\n"}, {"Retro' Style.\n", "Alt Style.\n"}},
	{"F1", {"F1 Style.\n", "F1 Style.\n"}, {"F1 Style.\n", "F1 Style.\n"}},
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

const struct {
	int err;
	const char *why[2];
} reasons[] = {
	{ENOENT, {"No such file or folder", "Datei oder Ordner nicht gefunden"}},
	{ENOTDIR, {"No such folder", "Ordner nicht gefunden"}},
	{EISDIR, {"Is a folder", "Ist ein Ordner"}},
	{EACCES, {"Permission denied", "Zugriff verweigert"}},
	{EPERM, {"Not permitted", "Nicht erlaubt"}},
	{EROFS, {"Read-only file system", "Schreibgeschuetztes Dateisystem"}},
	{ENOSPC, {"No space left on the disk", "Kein Platz mehr auf dem Datentraeger"}},
#ifdef EDQUOT
	{EDQUOT, {"Disk quota exceeded", "Speicherkontingent ueberschritten"}},
#endif
	{EFBIG, {"File too large", "Datei zu gross"}},
	{EIO, {"Input/output error", "Ein-/Ausgabefehler"}},
	{EBUSY, {"In use by another program", "Von einem anderen Programm benutzt"}},
	{ENOEXEC, {"No program to open it", "Kein Programm zum Oeffnen"}},
};

const char *Why(int err, int language)
{
	for (const auto &r : reasons)
		if (r.err == err)
			return r.why[language - 1];
	return strerror(err);
}

// Says what could not be done and holds it until a key is pressed.
void Fail(int language, const char *const what[2], const std::string &bad, int err)
{
	static const char *const press[2] = {
		"Press any key to continue.",
		"Druecken Sie eine beliebige Taste.",
	};

	printf("%s\n%s: %s\n%s", what[language - 1], bad.c_str(), Why(err, language),
	       press[language - 1]);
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
		Fail(language, nocopy, bad, err);
		End(language, 2);
	}

	// The end of input answers no.
	Ask(language == 2 ? "Moechten Sie die Texturen gesehen[J\\N]? "
	                  : "Do you want to see the texture[Y\\N]? ");
	if (Hit(language == 2 ? 'j' : 'y')) {
		err = Show(ShowLine(design).c_str(), bad);
		if (err)
			Fail(language, noshow, bad, err);
	}
	End(language);
}
