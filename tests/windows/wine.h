// What the tests of the Windows build under Wine share: the switch's words
// on the apply screen, a Windows helper program of the tests started and
// ready (helpers/: hold.exe, scanner.exe, killer.exe...), Wine's cmd and
// attrib, the names a run gives files beside Screen.ptx, a switch killed
// in mid-copy, and the interpreters a test leaves writing. Each test file
// beside it tests one job of src/windows/; the ctest entries that run them
// are in tests/CMakeLists.txt.
#ifndef WINE_H
#define WINE_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game.h"
#include "run.h"

using std::string;

// Whether out holds text, or ends with it.
bool Has(const string &out, const string &text);
bool EndsWith(const string &out, const string &text);

// A Windows helper program of the tests under Wine, started with its
// arguments; ready once it has said its word: hold.exe holds a file as the
// running game does, scanner.exe each file of a folder for a moment as it
// appears, as a virus scanner does. It goes with the test's scope.
struct Helper {
	pid_t pid = -1;
	int in = -1;  // its input, open while it holds
	bool ready = false;
	string why;  // what kept it from getting ready
	// Once in a long while Wine ends a program it starts at once, before
	// it has run a line of it (seen once in a loaded run of the suite): it
	// is started again, twice at most, and each time said.
	Helper(const std::vector<string> &argv, const string &word)
	{
		for (int tries = 3; tries > 0 && !ready && why.empty(); tries--) {
			Start(argv, word);
			if (!ready && pid == -1 && !why.empty() && tries > 1) {
				fprintf(stderr, "%s %s; starting it again\n", argv[0].c_str(), why.c_str());
				close(in);
				in = -1;
				why.clear();
			}
		}
	}
	void Start(const std::vector<string> &argv, const string &word)
	{
		std::vector<string> args = {getenv("SWITCHER_RUNNER")};
		args.insert(args.end(), argv.begin(), argv.end());
		const Spawned h = Spawn(args, {.in = PIPE, .out = PIPE});
		pid = h.pid;
		in = h.in;
		if (h.pid == -1) {
			why = string("could not be started: ") + strerror(errno);
			return;
		}
		// Wine starts a program in a second or two; a busy machine may
		// take longer, but not this long.
		char said[32] = {};
		struct pollfd p = {h.out, POLLIN, 0};
		int polled;
		const double end = Clock() + 60;
		while ((polled = poll(&p, 1, 1000)) == 0 || (polled == -1 && errno == EINTR))
			if (Clock() > end)
				break;
		const ssize_t n = polled == 1 ? read(h.out, said, sizeof said - 1) : -1;
		const int error = errno;
		close(h.out);
		ready = n > 0 && string(said).find(word) == 0;
		if (ready)
			return;
		if (n > 0)
			why = "said \"" + string(said) + "\", not \"" + word + "\"";
		else if (n == 0) {
			const int st = Reap(pid, 10);
			why = st == -1            ? "closed its output, and went on"
			      : WIFSIGNALED(st) ? "ended by signal " + std::to_string(WTERMSIG(st))
			                        : "ended with status " + std::to_string(WEXITSTATUS(st));
			why += ", before it said a word";
		}
		else if (polled == 0 || polled == -1)
			why = polled == 0 ? "said nothing in 60 s" : string("poll: ") + strerror(error);
		else
			why = string("read: ") + strerror(error);
		if (n == 0)
			pid = -1;
	}
	~Helper()
	{
		if (in != -1)
			close(in);
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	Helper(const Helper &) = delete;
	Helper &operator=(const Helper &) = delete;
};

// A Wine prefix of the test's own in the folder root, with a server of its
// own, for a test that must not share one: a server without root's rights,
// or a desktop of the test's own, whose windows the server's own desktop
// process must show. Linked from the tests' prefix, not copied: the
// server saves only what it changes, each file anew. The server and the
// prefix go with it.
struct Prefix {
	string path;
	bool ready;
	explicit Prefix(const string &root);
	~Prefix();
	Prefix(const Prefix &) = delete;
	Prefix &operator=(const Prefix &) = delete;
};

// What the apply screen says of design 2 (GTA IV), switched or not.
inline const string done = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
                    "Design changed successfully!\r\n";
inline const string unapplied = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
                         "ERROR! The design could not be copied.\r\n";
inline const string failed = unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: ";

// The name a run sets the old texture aside under, in the Textures folder.
inline const string leftover = "Screen.ptx.screen-switcher-old";

// The name of the mark that says a run found no texture to set aside.
inline const string marked = "Screen.ptx.screen-switcher-none";

// The size of a file, or -1 if there is none.
long long Size(const string &path);

// Runs a command line in Wine's cmd in dir; what it printed.
string Cmd(const string &dir, const string &line);

// The attributes of Screen.ptx as Windows' attrib shows them, from the
// game's switcher folder: "A", "AS  H"... Wine's cmd sometimes fails to
// start attrib on a busy machine: it is tried again, and "" if it never
// starts.
string Attributes(const string &root);

// A switch to design 2 (IV) by the program copied into the game's switcher
// folder at root, ended at once while COPY writes (IV.ptx is large and
// sparse, so that COPY is still writing when the end comes): with its
// interpreter, as Task Manager ends a program or a power cut stops the
// disk, or alone, as End task on the Details tab or a crash ends it. What
// the run said goes in said. A fatal failure if COPY never began, or the
// killer ended nothing.
void KillMidCopy(const string &root, bool alone, Outcome &said);

// Kills every interpreter that has a file below path open: a COPY that a
// test leaves writing must not outlive it. (Wine's server has the file
// open too, for all its programs.)
void KillCopies(const string &path);

// The process of the interpreter that runs COPY for the run in folder
// (Wine runs each Windows program as a process of the system's); -1 if
// none does within a minute.
pid_t Interpreter(const string &folder);

// A run of the switcher copied into the game's switcher folder, as a player
// unpacks it, there with input, its output in a file and Wine's trace of
// the debug channels asked for (WINEDEBUG) on its error output: what the
// trace says.
string Traced(const string &folder, const string &input, const string &channels,
              const std::vector<string> &env = {});

#endif
