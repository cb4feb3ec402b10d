// A game folder for the tests, and small file helpers.
#ifndef GAME_H
#define GAME_H

#include <string>
#include <utility>
#include <vector>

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
// The path of a file of the test's as Wine shows it, on drive Z:.
std::string Windows(const std::string &path);
// What a shell command line printed on standard output; its status from
// pclose in status, if given.
std::string Shell(const std::string &command, int *status = nullptr);
// Whether /tmp, where the games are made, has so many bytes free.
bool Room(unsigned long long bytes);
// Marks a failure of a step that readies a test rather than checks the
// program (a tool that did not start, a file that could not be made):
// where it fails, no promise was found broken, and scripts/mutants counts
// the case as untested, never as a mutant caught.
#define NOT_READY "[not ready] "
// Throws, naming what failed and the system's reason, unless ok: for the
// helpers' own system calls, which no test is about (not ready).
void Check(bool ok, const char *what);
// Seconds on the steady clock, for waits with a bound on a busy machine.
double Clock();
// Waits up to seconds for the child pid to end: its wait status. One still
// running then is killed, and the result is -1.
int Reap(int pid, double seconds);
// Makes the folder at path and those above it, as mkdir -p does, whatever
// bytes its names hold and however long it is: the folder, open, or -1.
int Folders(const std::string &path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Files(const std::string &dir);
bool Put(const std::string &path, const std::string &data);

// A display server of the test's own at a local socket while it lasts: an
// X server that lets every client in, or refuses it, a Wayland compositor
// that answers, or a socket that closes each connection at once, or one
// that never says a word; a compositor that never answers the round trip
// but sends events of another object, one each half second, or sends one
// event larger than any a client takes, or an error event before it
// answers; an X server that lets in only a client with the cookie, or only
// one with none. In Linux's abstract namespace, which leaves nothing on the
// disk, if path starts with '@'. Run as the user owner (root may), where
// one is given.
struct Server {
	enum Kind { X, REFUSING, WAYLAND, CLOSING, SILENT, STREAMING, OVERSIZED, ERROR, COOKIE, BARE };
	static constexpr const char *cookie = "0123456789abcdef";
	int fd = -1;     // -1 if the socket could not be made
	int pid = -1;    // the process that serves it
	Server(const std::string &path, Kind kind, int owner = -1);
	~Server();
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;
};

// How a test starts a program (Spawn). Its standard input, output and error
// are descriptors of the test's to hand it, or a pipe the test holds the
// other end of (PIPE), or this process's own (-1). It has no other
// descriptor of the test's (nor of whatever started the test: ctest hands
// on its log) but those kept.
struct Spawning {
	std::vector<std::string> env = {};  // NAME=VALUE in place of any of the name; NAME alone unsets it
	std::string dir = "";               // the folder it runs in, "" for this one
	int dirfd = -1;                     // or that folder, open
	int in = -1, out = -1, err = -1;
	bool session = false;               // in a session of its own
	int tty = -1;                       // and this terminal its controlling one, -1 for none
	int ignored = 0;                    // a signal it starts with ignored, 0 for none
	int blocked = 0;                    // a signal it starts with blocked, 0 for none
	long limit = 0;                     // on the size of the files it writes, 0 for none
	std::vector<int> kept = {};         // descriptors it has too, at their own numbers
};
inline const int PIPE = -2;
// A program started: its process, and the test's ends of its pipes.
struct Spawned {
	int pid = -1;
	int in = -1, out = -1;
};
// Starts argv[0], found on PATH where it names no folder. Its process is -1
// if it could not be started.
Spawned Spawn(const std::vector<std::string> &argv, const Spawning &how = {});

// Puts a stand-in xdg-open into folder bin, which notes the picture it was
// asked to show in the file noted, renaming the note into place so that it
// is never read half written, and then runs the shell command then.
bool PutOpener(const std::string &bin, const std::string &noted, const std::string &then = "exit 0");

// Keeps the environment variables named as they are now, and puts them back
// however the test that changes them ends.
struct KeptEnvironment {
	std::vector<std::pair<std::string, const char *>> kept;  // nullptr: unset
	explicit KeptEnvironment(const std::vector<std::string> &names);
	~KeptEnvironment();
	KeptEnvironment(const KeptEnvironment &) = delete;
	KeptEnvironment &operator=(const KeptEnvironment &) = delete;
};

// Files that a player or an editor keeps beside Screen.ptx, sorted: a run
// never removes them.
extern const std::vector<std::string> keepsakes;

#endif
