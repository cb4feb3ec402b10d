// Runs a build of the switcher with the given bytes on standard input.
#ifndef RUN_H
#define RUN_H

#include <string>
#include <vector>

struct Outcome {
	int status;       // exit status, or 128 + signal
	std::string out;  // everything written to standard output
};

// The program is $SWITCHER_PROGRAM, started through $SWITCHER_RUNNER when
// that is set (wine, for the Windows build); a SWITCHER_PROGRAM among the
// extra pairs runs that one instead. extra adds NAME=VALUE pairs to
// the environment, in place of any of the same name before them; dir is the working
// directory ("" for this one); a limit other than 0 caps the size of the
// files it writes, in bytes, with SIGXFSZ ignored, so that a write beyond
// it fails; a wrapper is a command line that runs the whole of it (setpriv
// with its options, say). A run that has not ended after seconds is killed,
// and the test fails, saying so.
Outcome Switch(const std::string &input, const std::vector<std::string> &extra = {},
               const std::string &dir = "", long limit = 0,
               const std::vector<std::string> &wrapper = {}, double seconds = 300);

// The text as the program writes it: with "\r\n" line ends where
// $SWITCHER_CRLF is set.
std::string Lines(const std::string &text);

#endif
