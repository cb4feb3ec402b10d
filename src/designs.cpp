// The ten designs, their command lines, and putting one of them on the car.
#include <cstdio>

#include "switcher.h"

// Both paths are relative to the working directory, so the run must be in the switcher's folder
// before a line built from them is used. They are string literals so that the lines below can
// paste them together.
#define ASSETS "files\\ZK7\\Ostrivane\\"
#define SCREEN "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx"

// The order is the numbering: design n is entry n - 1, so moving an entry renumbers the menus and
// --design. The texts are indexed by language - 1, English first, and carry their own line end, at
// which Label cuts.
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

const char *const Uncopied[2] = {
	"ERROR! The design could not be copied.",
	"FEHLER! Das Design konnte nicht kopiert werden.",
};

// Design 3 gives COPY "files\ZK7\Ostrivane\V.ptx" and then the quoted Screen.ptx path. Files takes
// the two paths back out by their quotes, source first, so quotes and order must stay. The number
// isn't checked: it must be 1 to 10.
std::string CopyLine(int design)
{
	return std::string("COPY \"" ASSETS) + Designs[design - 1].stem +
	       ".ptx\" \"" SCREEN "\" > NUL";
}

std::string ShowLine(int design)
{
	return std::string("CALL \"" ASSETS) + Designs[design - 1].stem + ".jpg\"";
}

void DS(int design, int language)
{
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
		// The heading is already out by now, so only the success line depends on the result.
		err = Copy(CopyLine(design).c_str(), bad);
		fputs("\n", stdout);
		if (!err)
			fputs("Design changed successfully!\n", stdout);
	}
	if (err) {
		Fail(language, Uncopied, bad, err);
		End(language, 2);
	}
	EndIfStopped();

	// The end of input answers no.
	Ask(language == 2 ? "Moechten Sie die Texturen gesehen[J\\N]? "
	                  : "Do you want to see the texture[Y\\N]? ");
	// Ask's result can be ignored because c is 0 at the end of input, which matches neither
	// letter.
	if (Hit(language == 2 ? 'j' : 'y')) {
		// A picture that fails to open is only reported: the texture is already in place, so the
		// run doesn't end with 2.
		err = Show(ShowLine(design).c_str(), bad);
		if (err)
			Fail(language, noshow, bad, err);
	}
	End(language);
}
