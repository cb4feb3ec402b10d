// What the console, the copy and the shell of the Windows platform share:
// the system's errors as errno values, whether a path names anything,
// whether this is Wine, which differs from Windows in both jobs, the command
// interpreter, and the system's libraries.
#ifndef WINDOWS_SYSTEM_H
#define WINDOWS_SYSTEM_H

#include <cerrno>
#include <string>

#include <windows.h>

inline bool Exists(const std::string &path, DWORD *attr = nullptr)
{
	DWORD a = GetFileAttributesA(path.c_str());
	if (attr)
		*attr = a;
	return a != INVALID_FILE_ATTRIBUTES;
}

inline int Errno(DWORD error)
{
	switch (error) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
		return ENOENT;
	case ERROR_ACCESS_DENIED:
		return EACCES;
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
		return EBUSY;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
		return ENOSPC;
	case ERROR_WRITE_PROTECT:
		return EROFS;
	case ERROR_FILENAME_EXCED_RANGE:
		return ENAMETOOLONG;
	case ERROR_CANT_RESOLVE_FILENAME:
		return ELOOP;
	default:
		return EIO;
	}
}

// Whether this is Wine rather than Windows: Wine renames and deletes the
// file that a symbolic link leads to, never the link itself, and its cmd
// can't CALL a picture.
inline bool Wine()
{
	HMODULE nt = GetModuleHandleA("ntdll.dll");
	return nt && GetProcAddress(nt, "wine_get_version");
}

// Runs a fixed command line in the system's own command interpreter, as
// system() does, without the player's AutoRun: its exit status, or -1 with
// errno set if it could not be started (interpreter.cpp).
int Interpret(const char *line);

// From now on libraries load from the system's folder alone; a system
// library loaded from there, or nullptr (libraries.cpp).
void SystemLibrariesOnly();
HMODULE SystemLibrary(const wchar_t *name);

#endif
