// The platform on Windows: the command interpreter carries out the command
// lines as they stand; the pauses are the kernel's Sleep.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <io.h>
#include <windows.h>

#include "switcher.h"

namespace {

bool Exists(const std::string &path, DWORD *attr = nullptr)
{
	DWORD a = GetFileAttributesA(path.c_str());
	if (attr)
		*attr = a;
	return a != INVALID_FILE_ATTRIBUTES;
}

ULONGLONG Size(const WIN32_FILE_ATTRIBUTE_DATA &d)
{
	return static_cast<ULONGLONG>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}

// What would stop a copy of from over to, as an errno value naming the path
// in bad; 0 if nothing is seen.
int Obstacle(const std::string &from, const std::string &to, std::string &bad)
{
	WIN32_FILE_ATTRIBUTE_DATA src, dst;
	ULARGE_INTEGER room;
	ULONGLONG old = 0;
	DWORD attr;

	size_t cut = to.rfind('\\');
	std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	bad = from;
	if (!GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &src))
		return ENOENT;
	if (src.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
		return EISDIR;
	bad = folder;
	if (!Exists(folder, &attr))
		return ENOENT;
	if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
		return ENOTDIR;
	bad = to;
	if (GetFileAttributesExA(to.c_str(), GetFileExInfoStandard, &dst)) {
		if (dst.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
			return EISDIR;
		if (dst.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
			return EACCES;
		// The game holds its textures open while it runs.
		HANDLE h = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
		                       FILE_ATTRIBUTE_NORMAL, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
		CloseHandle(h);
		old = Size(dst);  // COPY frees it before it writes
	}
	if (GetDiskFreeSpaceExA(folder.c_str(), &room, nullptr, nullptr) &&
	    room.QuadPart + old < Size(src))
		return ENOSPC;
	return 0;
}

} // namespace

void Clear()
{
	fflush(stdout);
	// Only looks: a screen left uncleared loses nothing.
	(void)system("CLS");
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
	(void)system("PAUSE > NUL");
}

void Pause(int ms)
{
	fflush(stdout);
	Sleep(ms);
}

void Quit(int status)
{
	exit(status);
}

std::time_t Now()
{
	return time(nullptr);
}

int Copy(const char *line, std::string &bad)
{
	static bool quiet;
	std::string path[2];
	int rc, err;

	fflush(stdout);
	if (!Quoted(line, path, 2)) {
		bad = line;
		return EINVAL;
	}
	// COPY asks before it overwrites a file when it isn't run from a batch
	// file, or when the player's COPYCMD says /-Y; with its output on NUL
	// the question would be unseen and wait for an answer from the player's
	// input. /Y answers it.
	if (!quiet) {
		if (_putenv("COPYCMD=/Y") != 0) {
			bad = "COPYCMD";
			return errno;
		}
		quiet = true;
	}
	// COPY writes into Screen.ptx itself, so one that fails half way may
	// leave it incomplete: whatever can be seen to stop it is found first,
	// and Screen.ptx is not touched.
	if ((err = Obstacle(path[0], path[1], bad)) != 0)
		return err;
	if ((rc = system(line)) == -1) {
		bad = "cmd.exe";
		return errno;
	}
	if (rc == 0)
		return 0;
	// COPY only says that it failed; look again for what stood in its way.
	if ((err = Obstacle(path[0], path[1], bad)) != 0)
		return err;
	bad = path[1];
	return EIO;
}

int Show(const char *line, std::string &bad)
{
	std::string path;
	int rc;

	fflush(stdout);
	if (!Quoted(line, &path, 1)) {
		bad = line;
		return EINVAL;
	}
	bad = path;
	if (!Exists(path))
		return ENOENT;
	if ((rc = system(line)) == -1) {
		bad = "cmd.exe";
		return errno;
	}
	// The picture is there, so the interpreter found nothing to open it.
	return rc == 0 ? 0 : ENOEXEC;
}
