// screen-switcher: puts one of ten screen designs on the ZK7 Ostrivane.
// The one seam of the program: the flow's functions and globals, by the
// file that holds them, and the platform's calls, by job.
#ifndef SWITCHER_H
#define SWITCHER_H

#include <cstdio>
#include <ctime>
#include <string>

extern char c;       // the last key read by Ask
extern int lang;     // 1 English, 2 German; fixed on the language screen
extern int sel;      // the design drawn by Pick
extern int maxrand;  // how many designs Pick draws from

// The flow of a run. None of these returns: every run ends in End.
// main.cpp: the start, the language screen, the farewell.
[[noreturn]] void Lang();
[[noreturn]] void End(int language, int status = 0);
// launch.cpp: a run given arguments, as a game's launch option: switches
// without a question, says the design now in place, and starts the
// command that follows its options.
[[noreturn]] void Launch(int argc, char **argv);
// menu.cpp: the menus and the random pick.
[[noreturn]] void Menu(int language);
[[noreturn]] void Pick(int language);

// designs.cpp: the catalogue of designs, its command lines, and applying
// one. Texts are indexed by language - 1.
struct Design {
	const char *stem;      // file name of texture and preview, without extension
	const char *pick[2];   // names the design drawn at random
	const char *apply[2];  // names the design on the apply screen
};
extern const Design Designs[10];
extern const char *const Uncopied[2];  // a failed copy, first line
std::string CopyLine(int design);
std::string ShowLine(int design);
[[noreturn]] void DS(int design, int language);

// reasons.cpp: what a failure of the platform tells the player. Says what
// could not be done (what, in each language), the path at fault, the reason
// err (an errno value or one of those below) and what to do, and waits for
// a key.
void Fail(int language, const char *const what[2], const std::string &bad, int err);
// The same words on the stream to, with no key wait; where the advice would
// be where to start the switcher from, whereabouts instead, if given.
void Tell(FILE *to, int language, const char *const what[2], const std::string &bad, int err,
          const char *whereabouts = nullptr);

// answers.cpp: reading an answer.
bool Ask(const char *prompt);  // false once input has ended
bool Hit(char key);            // c is key, in upper or lower case

// paths.cpp: the n quoted paths of a command line, in order, for the
// platform: 0, or EINVAL with bad the line unless there are n.
int Quoted(const char *line, std::string *part, int n, std::string &bad);

// The platform, one job a file: src/posix/ on Linux and macOS,
// src/windows/ on Windows. Everything written to standard output is on
// screen before any of these begins.

// The start of a run, first thing in main: a double-click on Linux starts
// the switcher again in a terminal window (relaunch.cpp); Windows takes
// libraries from System32 alone from then on, never from the program's own
// folder (console.cpp).
void Start();

// The terminal, or the console.
void Clear();
void Key();          // waits for one key press on a terminal
bool Terminal();     // standard input comes from a terminal or console
void Pause(int ms);
[[noreturn]] void Quit(int status);  // ends the process
std::time_t Now();

// The texture copy: carries out a copy command line. 0 when done; else an
// errno value or one of the reasons below, with bad set to the path that
// failed as the system writes it.
int Copy(const char *line, std::string &bad);
// Whether what an earlier run's switch left waits beside the texture of a
// copy command line, for the next Copy to settle (Windows).
bool Pending(const char *line);
// Once the run has said that the design was changed: a stop (Ctrl+C, a
// closed terminal) that came while the new texture was put in place ends
// the run now, by that signal.
void EndIfStopped();

// The picture: carries out a preview command line; 0 or a reason, as Copy.
int Show(const char *line, std::string &bad);

// A launch (launch.cpp), in place of Start: never a terminal window.
// Home moves into the switcher's own folder, the folder of its program,
// named from the root in home, keeping the one it was started in and, on
// Windows, the environment it was given; Windows takes libraries from
// System32 alone from then on, never from the program's own folder. 0, or
// an errno value with bad the folder at fault.
int Home(std::string &home, std::string &bad);
// How many of the first words of argv name the switcher's own program: 1,
// or more where its path holds spaces and was given unquoted (Windows).
int Itself(int argc, char **argv);
// Whether a word names a program that Run would find for a command.
bool Runnable(const char *name);
// The languages of the system's user, the most wanted first, each as a
// locale names it (de_DE.UTF-8, en), apart by ':'.
std::string Languages();
// A number below n, each as likely, from the system's random source: 0,
// or an errno value with bad the source.
int Random(unsigned n, unsigned &drawn, std::string &bad);
// Once words of a failure are on standard error: where the console was
// made for the run alone (Windows: a shortcut, a launcher), they stay on it
// for 5 s, as it goes when the run ends; a close of it or Ctrl+C ends the
// wait, never the run.
void Linger();
// Starts the command argv[first]... in the folder the run was started in,
// with the environment it was given: on Linux and macOS the run becomes
// the command (a file the system runs with no program named in it, through
// /bin/sh); on Windows it starts the rest of its own command line from that
// word, as it was given, a program named without a folder found first in
// the folder the run was started in, gives up a console made for it alone
// (where words were said, once they have lingered), waits for the command
// and gives its status. An errno value if it could not be started: ENOENT
// when there is no such program.
int Run(char **argv, int first, bool said, int &status);

// The reasons of Copy and Show that have no errno value.
enum {
	NOTREG = -1,      // a texture that is not a plain file: a pipe, a device
	CUTSHORT = -2,    // the copy left a texture shorter than the design's
	LINKED = -3,      // a link to a file elsewhere, which can't be set aside
	UNREADABLE = -4,  // a design's file that the run may not read
	UNDONE = -5,      // the old texture could not be put back yet: it waits beside
	STOPPED = -6,     // Ctrl+C or Ctrl+Break stopped the copy
	NODESKTOP = -7,   // no desktop to show a picture on
	HELD = -8,        // a design's file that another program holds open
	EMPTY = -9,       // a design's file with nothing in it
	NOOPENER = -10,   // the desktop's opener is not installed
};

#endif
