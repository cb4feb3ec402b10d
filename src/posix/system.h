// What the terminal, the copy and the desktop of the POSIX platform share:
// the signals that stop a run, and the paths of the command lines as this
// system writes them.
#ifndef POSIX_SYSTEM_H
#define POSIX_SYSTEM_H

#include <csignal>
#include <string>

// The signals that end a run from the keyboard or the session.
inline const int stops[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The path as this system writes it.
inline std::string Path(std::string path)
{
	for (char &ch : path)
		if (ch == '\\')
			ch = '/';
	return path;
}

#endif
