// A program run on a pseudo-terminal, driven as a person at the keyboard.
#ifndef PSEUDOTERMINAL_H
#define PSEUDOTERMINAL_H

#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

struct Term {
	pid_t pid = -1;
	int master = -1;
	int slave = -1;    // kept open here to read the terminal's mode
	std::string seen;  // everything the program wrote so far
	unsigned mode = 0; // the terminal's local mode flags once it ended
};

// Starts argv in folder dir (none for "") with NAME=VALUE pairs added to
// the environment.
Term Start(const std::vector<std::string> &argv, const std::string &dir = "",
           const std::vector<std::string> &env = {});
// Reads until text has been written after position from; false after
// seconds without it. Returns where text ends in seen, or 0.
size_t Await(Term &t, const std::string &text, double seconds = 30, size_t from = 0);
void Type(Term &t, const std::string &keys);
// Waits for the program to end: its exit status, or 128 + signal. One that
// has not ended after so many seconds is killed, and says so in seen.
// Closes the terminal.
int Finish(Term &t, double seconds = 120);
// The terminal's local mode flags (ICANON, ECHO, ...): a program's, or the
// terminal's at the path tty (a tmux pane's).
unsigned Mode(const Term &t);
unsigned Mode(const std::string &tty);
// Waits up to 5 s for the program to turn line mode and echo off, as the
// key wait does: a failure that says so if it does not.
::testing::AssertionResult Waiting(const Term &t);
::testing::AssertionResult Waiting(const std::string &tty);

#endif
