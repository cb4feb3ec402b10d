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

// The size of a plain file, or -1 if there is none at path.
long long Size(const std::string &path)
{
	WIN32_FILE_ATTRIBUTE_DATA d;

	if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) ||
	    (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		return -1;
	return static_cast<long long>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}

int Errno(DWORD error)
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
	default:
		return EIO;
	}
}

// The path that path leads to, links followed, as the system names it; ""
// if it leads nowhere.
std::string Final(const std::string &path)
{
	char buf[4 * MAX_PATH];
	HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return "";
	DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
	CloseHandle(h);
	return n > 0 && n < sizeof buf ? std::string(buf, n) : "";
}

// Wine renames and deletes the file that a symbolic link leads to, never
// the link itself, so there a linked texture can't be set aside.
bool LinksFollowed()
{
	HMODULE nt = GetModuleHandleA("ntdll.dll");
	return nt && GetProcAddress(nt, "wine_get_version");
}

// What would stop a copy of from over to, as an errno value naming the path
// in bad; 0 if nothing is seen.
int Obstacle(const std::string &from, const std::string &to, std::string &bad)
{
	ULARGE_INTEGER room;
	DWORD attr;

	size_t cut = to.rfind('\\');
	std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	bad = from;
	if (!Exists(from, &attr))
		return ENOENT;
	if (attr & FILE_ATTRIBUTE_DIRECTORY)
		return EISDIR;
	bad = folder;
	if (!Exists(folder, &attr))
		return ENOENT;
	if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
		return ENOTDIR;
	bad = to;
	if (Exists(to, &attr)) {
		if (attr & FILE_ATTRIBUTE_DIRECTORY)
			return EISDIR;
		if (attr & FILE_ATTRIBUTE_READONLY)
			return EACCES;
		// The game holds its textures open while it runs.
		HANDLE h = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
		                       FILE_ATTRIBUTE_NORMAL, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
		CloseHandle(h);
		const std::string name = to.substr(cut + 1), file = Final(to), dir = Final(folder);
		if (LinksFollowed() && !file.empty() && !dir.empty() &&
		    _stricmp(file.c_str(), (dir + "\\" + name).c_str()) != 0)
			return LINKED;
	}
	// The old texture stays until the new one is whole.
	if (GetDiskFreeSpaceExA(folder.c_str(), &room, nullptr, nullptr) &&
	    static_cast<long long>(room.QuadPart) < Size(from))
		return ENOSPC;
	return 0;
}

// Moves the old texture aside in its folder, under the first free name of
// Screen.ptx.old, Screen.ptx.old2, ...: a rename moves a link itself, never
// the file it leads to, and needs no room.
int Aside(const std::string &to, std::string &old)
{
	for (int i = 1; i < 100; i++) {
		old = to + ".old" + (i > 1 ? std::to_string(i) : "");
		if (MoveFileExA(to.c_str(), old.c_str(), 0))
			return 0;
		DWORD e = GetLastError();
		if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS)
			return Errno(e);
	}
	return EEXIST;
}

// Removes what a failed COPY left at to, and puts the old texture back.
int Back(const std::string &to, const std::string &old)
{
	if (!DeleteFileA(to.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
		// COPY gives the new file the texture's read-only flag.
		SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
		if (!DeleteFileA(to.c_str()))
			return Errno(GetLastError());
	}
	if (!old.empty() && !MoveFileExA(old.c_str(), to.c_str(), 0))
		return Errno(GetLastError());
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

int Copy(const char *line, std::string &bad)
{
	static bool quiet;
	std::string path[2], old;
	long long size;
	int rc, err;

	fflush(stdout);
	if (!Quoted(line, path, 2)) {
		bad = line;
		return EINVAL;
	}
	const std::string &from = path[0], &to = path[1];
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
	// Whatever can be seen to stop COPY is found before anything is touched.
	if ((err = Obstacle(from, to, bad)) != 0)
		return err;
	size = Size(from);

	// COPY writes into the file it finds, through any link, and a COPY cut
	// short leaves a texture in part: it gets a new file to write, and the
	// old one waits beside it until the new one is whole.
	if (Exists(to) && (err = Aside(to, old)) != 0) {
		bad = to;
		return err;
	}
	rc = system(line);
	const int unrun = rc == -1 ? errno : 0;
	const long long made = Size(to);
	if (rc == 0 && made == size) {
		// The new texture is in place; an old one that can't be removed
		// stays beside it, and nothing is lost.
		if (!old.empty())
			(void)DeleteFileA(old.c_str());
		return 0;
	}
	if ((err = Back(to, old)) != 0) {
		bad = old.empty() ? to : old;
		return err;
	}
	if (unrun) {
		bad = "cmd.exe";
		return unrun;
	}
	// COPY only says that it failed; look again for what stood in its way.
	if ((err = Obstacle(from, to, bad)) != 0)
		return err;
	bad = to;
	return made >= 0 && made != size ? CUTSHORT : EIO;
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
