// The console: clearing it and the key wait through the command
// interpreter (CLS, PAUSE), the kernel's Sleep for the pauses, the clock and
// the end of the process; at the start, libraries from the system's folder
// alone.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <io.h>
#include <windows.h>

#include "switcher.h"
#include "system.h"

void Start()
{
	// Windows opens a console for a console program, however it is started.
	SystemLibrariesOnly();
}

void Clear()
{
	fflush(stdout);
	// Only looks: a screen left uncleared loses nothing.
	(void)Interpret("CLS");
}

void Key()
{
	fflush(stdout);
	// PAUSE would take its key from beneath the C library's buffer, so
	// with input from a pipe or a file it could eat an answer meant for
	// the next prompt. There is no one there to press a key anyway.
	if (!_isatty(_fileno(stdin)))
		return;
	// Ends however the key comes; Ctrl+C ends the run with it.
	(void)Interpret("PAUSE > NUL");
}

bool Terminal()
{
	return _isatty(_fileno(stdin));
}

void Pause(int ms)
{
	fflush(stdout);
#ifndef SWITCHER_NO_PAUSE  // a build for the tests: the whole run, without waiting
	Sleep(ms);
#else
	(void)ms;
#endif
}

void Quit(int status)
{
	exit(status);
}

std::time_t Now()
{
	return time(nullptr);
}
