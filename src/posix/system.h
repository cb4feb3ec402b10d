// What the terminal, the copy, the picture and the relaunch of the POSIX
// platform share: the signals that stop a run, the paths of the command
// lines as this system writes them, where a program is found, and whether
// there is a desktop.
#ifndef POSIX_SYSTEM_H
#define POSIX_SYSTEM_H

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// The signals that end a run from the keyboard or the session.
inline const int stops[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The handlers the stop signals had before a run caught them.
using Kept = struct sigaction[sizeof stops / sizeof *stops];

// Catches every stop signal with handler, as flags say, but one the run was
// started to ignore (as nohup ignores SIGHUP), which stays ignored. The
// handlers found go into kept where fresh; a second call leaves the first's.
inline void CatchStops(void (*handler)(int), int flags, Kept &kept, bool fresh)
{
	struct sigaction sa = {};

	sa.sa_handler = handler;
	sa.sa_flags = flags;
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++) {
		if (fresh && sigaction(stops[i], nullptr, &kept[i]) == -1)
			kept[i].sa_handler = SIG_IGN;  // not to be touched
		// A valid signal and handler: sigaction can't refuse them.
		if (kept[i].sa_handler != SIG_IGN)
			(void)sigaction(stops[i], &sa, nullptr);
	}
}

// Gives the stop signals back the handlers kept.
inline void RestoreStops(const Kept &kept)
{
	for (size_t i = 0; i < sizeof stops / sizeof *stops; i++)
		if (kept[i].sa_handler != SIG_IGN)
			(void)sigaction(stops[i], &kept[i], nullptr);
}

// The path as this system writes it.
inline std::string Path(std::string path)
{
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
	return path;
}

// Where the program named is found on PATH: in the first of its folders
// named from the root that holds it, a file the run may run; "" if none.
// An empty entry, ".", or a folder named from the current one would be the
// folder the run works in, a downloaded game's: never searched.
inline std::string Find(const std::string &program)
{
	const char *path = getenv("PATH");
	const std::string dirs = path && *path ? path : "/usr/bin:/bin";
	for (size_t at = 0; at <= dirs.size();) {
		size_t end = dirs.find(':', at);
		if (end == std::string::npos)
			end = dirs.size();
		const std::string file = dirs.substr(at, end - at) + "/" + program;
		struct stat st;
		if (end > at && file[0] == '/' && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
		    access(file.c_str(), X_OK) == 0)
			return file;
		at = end + 1;
	}
	return "";
}

// Whether the run has a desktop to show a window on: a display named in the
// environment whose server answers a client as it would answer a window's
// (picture.cpp). Always on macOS, where the system's opener finds it.
bool Desktop();

#endif
