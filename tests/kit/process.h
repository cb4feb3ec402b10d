// Programs the tests start, and the waits for them: shell lines, Spawn and
// Reap, the steady clock, WaitUntil, and the environment kept for a test.
#ifndef PROCESS_H
#define PROCESS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// What a shell command line printed on standard output, once /bin/sh has
// ended; its wait status in status, if given (-1 where it could not run).
std::string Shell(const std::string &command, int *status = nullptr);
// Seconds on the steady clock, for waits with a bound on a busy machine.
double Clock();
// Waits until done() holds, looking every tenth of a second, or as every
// says, for up to seconds all told: a failure that says what did not
// happen in how long, if it never does. As a check, or with NOT_READY
// where the wait readies the test: ASSERT_TRUE(WaitUntil("COPY begins",
// 60, [&] { ... })).
::testing::AssertionResult WaitUntil(const std::string &what, double seconds,
                                     const std::function<bool()> &done, double every = 0.1);
// Waits up to seconds for the child pid to end: its wait status. One still
// running then is killed, and the result is -1.
int Reap(int pid, double seconds);
// Ends the process pid at once (SIGKILL) and reaps it: no status of it is
// wanted. For a program the test started and no longer needs.
void Kill(int pid);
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

// Keeps the environment variables named as they are now, and puts them back
// however the test that changes them ends.
struct KeptEnvironment {
	std::vector<std::pair<std::string, const char *>> kept;  // nullptr: unset
	explicit KeptEnvironment(const std::vector<std::string> &names);
	~KeptEnvironment();
	KeptEnvironment(const KeptEnvironment &) = delete;
	KeptEnvironment &operator=(const KeptEnvironment &) = delete;
};

#endif
