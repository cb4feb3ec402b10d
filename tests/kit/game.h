// The tests' kit: a game folder for the tests, and small file helpers;
// with process.h, the programs a test starts and its waits.
#ifndef GAME_H
#define GAME_H

#include <string>
#include <utility>
#include <vector>

#include "process.h"

// The places of a game, from its root: the car's Textures folder, its
// texture, and the switcher's folder of designs and pictures.
// (Inline: set before any test's own constants made from them.)
inline const std::string textures = "/Autos/ZK7_Ostrivane/Textures";
inline const std::string screen = textures + "/Screen.ptx";
inline const std::string assets = "/Switcher/files/ZK7/Ostrivane/";
// The ten designs' stems, in the catalogue's order.
inline const char *const stems[] = {"Off", "IV", "V", "HP1", "HP2", "DS", "UC", "HN", "N", "F1"};
// The switcher's copy and preview lines for the design of that stem, as it
// writes them.
std::string CopyLine(const std::string &stem);
std::string ShowLine(const std::string &stem);

// The folder the tests make their games and files in: TMPDIR where it is
// an absolute path of letters, digits and / . _ - alone (scripts/mutants
// gives its runs one of their own, which it clears), else /tmp: the tests
// hand a game's paths to the shell unquoted, and a space in one would
// make "rm -rf" of a game remove a folder outside it.
std::string Temp();
// Makes a game in Temp() and returns its root: Autos/ZK7_Ostrivane/Textures
// and, beside Autos, the switcher's folder Switcher with files/ZK7/Ostrivane.
// A stocked game also has Screen.ptx holding "original" and each design's
// texture and picture, holding "texture STEM" and "picture STEM".
std::string MakeGame(bool stocked);
bool RemoveGame(const std::string &root);

// A game that is removed however the test ends.
struct TempGame {
	std::string root;
	explicit TempGame(bool stocked) : root(MakeGame(stocked)) {}
	~TempGame();
	TempGame(const TempGame &) = delete;
	TempGame &operator=(const TempGame &) = delete;
};

std::string Slurp(const std::string &path);
// The path of a file of the test's as Wine shows it, on drive Z:.
std::string Windows(const std::string &path);
// Whether Temp(), where the games are made, has so many bytes free.
bool Room(unsigned long long bytes);
// Whether this run may mount a file system (as root may): a tmpfs tried on
// a folder of its own in Temp(), which it removes.
bool Mountable();
// Marks a failure of a step that readies a test rather than checks the
// program (a tool that did not start, a file that could not be made):
// where it fails, no promise was found broken, and scripts/mutants counts
// the case as untested, never as a mutant caught.
#define NOT_READY "[not ready] "
// Throws, naming what failed and the system's reason, unless ok: for the
// helpers' own system calls, which no test is about (not ready).
void Check(bool ok, const char *what);
// Makes the folder at path and those above it, as mkdir -p does, whatever
// bytes its names hold and however long it is: the folder, open, or -1.
int Folders(const std::string &path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Files(const std::string &dir);
bool Put(const std::string &path, const std::string &data);

// Puts a stand-in xdg-open into folder bin, which notes the picture it was
// asked to show in the file noted, renaming the note into place so that it
// is never read half written, and then runs the shell command then.
bool PutOpener(const std::string &bin, const std::string &noted, const std::string &then = "exit 0");

// text with each name of the table, such as "{root}", in its place
// replaced by its value: the table's texts of a case, filled in for it.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>> &values);

// Files that a player or an editor keeps beside Screen.ptx, sorted: a run
// never removes them.
extern const std::vector<std::string> keepsakes;

#endif
