// What this run's copy (copy.cpp) and the heal of what an earlier run left
// (heal.cpp) share: the names the switcher gives files beside Screen.ptx,
// the wait for a brief hold, and the two ways a switch ends.
#ifndef WINDOWS_TEXTURE_H
#define WINDOWS_TEXTURE_H

#include <algorithm>
#include <string>

#include <windows.h>

// What the copy adds to the texture's name for a file of its own beside
// it: names that no player or other program gives a file, so that whatever
// lies under one is a run's own, which the next run settles.
inline const char aside[] = ".screen-switcher-old";    // the old texture, set aside
inline const char none[] = ".screen-switcher-none";    // says there was no old texture
inline const char probe[] = ".screen-switcher-probe";  // whether the folder takes a file

// The size of a plain file, or -1 if there is none at path.
inline long long Size(const std::string &path)
{
	WIN32_FILE_ATTRIBUTE_DATA d;

	if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) ||
	    (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
		return -1;
	return static_cast<long long>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
}

// Whether error is what a brief hold by another program gives: a virus
// scanner or the search indexer opens each new or changed file for a
// moment, sharing neither writing nor deleting.
inline bool Brief(DWORD error)
{
	return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
	       error == ERROR_ACCESS_DENIED;
}

// How long a step waits out such holds in all before it fails with the
// reason it has: a hold that lasts longer is the game's, or a program's
// that the player must close.
inline const DWORD patience = 5000;

// Takes step again while it fails for a brief hold, with a growing pause,
// for up to ms in all. Its last error stays for GetLastError.
template <class Step> bool Retry(Step step, DWORD ms = patience)
{
	DWORD waited = 0, pause = 10;

	while (!step()) {
		const DWORD e = GetLastError();
		if (!Brief(e) || waited >= ms) {
			SetLastError(e);
			return false;
		}
		pause = std::min(pause, ms - waited);
		Sleep(pause);
		waited += pause;
		pause = std::min<DWORD>(pause * 2, 500);
	}
	return true;
}

// Opens path for reading, sharing everything, waiting out a brief hold:
// INVALID_HANDLE_VALUE and its error for GetLastError if it can't.
inline HANDLE Reading(const std::string &path)
{
	HANDLE h;
	Retry([&] {
		h = CreateFileA(path.c_str(), GENERIC_READ,
		                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		return h != INVALID_HANDLE_VALUE;
	});
	return h;
}

// The path that path leads to, links followed, as the system names it; ""
// if it leads nowhere.
std::string Final(const std::string &path);
// Whether a change at path would reach another file through a link: Wine
// renames and deletes the file a symbolic link leads to, never the link
// itself. (Windows changes the link.)
bool Through(const std::string &path);

// The reason a design's file could not be opened for error.
int Unread(DWORD error);

// A switch that COPY did not finish is undone: what COPY left at to is
// removed, and the old texture set aside at left put back, or the mark at
// left that there was none removed. 0, or the reason, naming the file held
// in bad.
int Back(const std::string &to, const std::string &left, std::string &bad);
// A switch that COPY finished is ended: the new texture at to gets the old
// one's hidden, system and archive attributes (attr) and no read-only flag,
// is flushed, and only then does left go. 0 once it has; else the reason,
// naming the file held in bad.
int Keep(const std::string &to, DWORD attr, const std::string &left, std::string &bad);
// Settles what an earlier run left beside the texture at to, whose designs
// lie beside the design at from, once no COPY of that run still writes (a
// kernel object named copying lives as long as one does). 0, or the
// reason, naming the file at fault in bad, and nothing changed.
int Heal(const std::string &from, const std::string &to, const wchar_t *copying, std::string &bad);

#endif
