// A game folder for the tests, and small file helpers.
#ifndef GAME_H
#define GAME_H

#include <string>
#include <vector>

// Makes a game in /tmp and returns its root: Autos/ZK7_Ostrivane/Textures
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
// What a shell command line printed on standard output; its status from
// pclose in status, if given.
std::string Shell(const std::string &command, int *status = nullptr);
// Whether /tmp, where the games are made, has so many bytes free.
bool Room(unsigned long long bytes);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Files(const std::string &dir);
bool Put(const std::string &path, const std::string &data);

#endif
