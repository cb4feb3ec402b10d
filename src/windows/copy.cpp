// The texture copy on Windows: COPY through the command interpreter, made
// safe around it. What an earlier run left is settled first (heal.cpp);
// what would stop COPY is looked for; the old texture is set aside, or a
// mark says there was none, and it is put back unless COPY wrote the whole
// new one, which is flushed before the old one goes. Relies on renames
// within a folder, a mutex per Textures folder between runs, a console
// control handler, and a job that ends COPY with its run (interpreter.cpp).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "switcher.h"
#include "system.h"
#include "texture.h"

namespace {

// How many characters the full path that path names has, as the command
// interpreter counts them (not the bytes of the ANSI code page, two for a
// letter of an East Asian one); 0 if the system can't make one.
size_t Length(const std::string &path)
{
	static wchar_t given[32768], full[32768];
	const int size = sizeof full / sizeof *full;

	if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, given, size))
		return 0;
	const DWORD n = GetFullPathNameW(given, size, full, nullptr);
	return n < static_cast<DWORD>(size) ? n : 0;
}

// Whether the disk that holds folder says it is write-protected (a locked
// card, a disc, a read-only image): then the files on it only look
// writable, and the rights are not at fault.
bool Protected(const std::string &folder)
{
	DWORD flags = 0;
	HANDLE h = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;  // the checks that follow find what is wrong
	const BOOL known = GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
	CloseHandle(h);
	return known && (flags & FILE_READ_ONLY_VOLUME);
}

// What would stop a copy of from over to, as an errno value naming the path
// in bad; 0 if nothing is seen.
int Obstacle(const std::string &from, const std::string &to, std::string &bad)
{
	ULARGE_INTEGER room;
	DWORD attr;
	HANDLE h;

	size_t cut = to.rfind('\\');
	std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	// The command interpreter takes no path longer than this, and the
	// old texture is set aside under a longer name.
	const size_t source = Length(from), texture = Length(to);
	bad = from;
	if (source == 0 || source >= MAX_PATH)
		return ENAMETOOLONG;
	bad = to;
	if (texture == 0 || texture + sizeof aside - 1 >= MAX_PATH)
		return ENAMETOOLONG;

	bad = from;
	if (!Exists(from, &attr))
		return Errno(GetLastError());
	if (attr & FILE_ATTRIBUTE_DIRECTORY)
		return EISDIR;
	if ((h = Reading(from)) == INVALID_HANDLE_VALUE)
		return Unread(GetLastError());
	LARGE_INTEGER bytes;
	const BOOL sized = GetFileSizeEx(h, &bytes);
	CloseHandle(h);
	if (sized && bytes.QuadPart == 0)
		return EMPTY;  // a broken unpacking: no texture to put in place
	bad = folder;
	if (!Exists(folder, &attr))
		return Errno(GetLastError());
	if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
		return ENOTDIR;
	if (Protected(folder))
		return EROFS;
	bad = to;
	if (Exists(to, &attr)) {
		if (attr & FILE_ATTRIBUTE_DIRECTORY)
			return EISDIR;
		if (attr & FILE_ATTRIBUTE_READONLY)
			return EACCES;
		// The game holds its textures open while it runs; a scanner only
		// for a moment.
		if (!Retry([&] {
			    h = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
			                    FILE_ATTRIBUTE_NORMAL, nullptr);
			    return h != INVALID_HANDLE_VALUE;
		    }))
			return Errno(GetLastError());
		CloseHandle(h);
		if (Through(to))
			return LINKED;
	} else if (Wine()) {
		// Under Wine a symbolic link that leads nowhere, or into a missing
		// folder, is no file at all, yet COPY would write through it, out
		// of the game: a name that can't be made though nothing has it is
		// such a link. (Windows sees the link itself, and sets it aside.)
		h = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
		                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
		                nullptr);
		if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
			return LINKED;
		if (h != INVALID_HANDLE_VALUE)
			CloseHandle(h);
	}
	// COPY makes a new file beside the old texture: the folder must take
	// one. A full folder, a write-protected medium or missing rights show
	// here. The file is gone once closed; one that a power cut left, the
	// next run removes (Heal).
	bad = folder;
	h = CreateFileA((to + probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
	                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
	                nullptr);
	if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
		return Errno(GetLastError());
	if (h != INVALID_HANDLE_VALUE)
		CloseHandle(h);
	// The old texture stays until the new one is whole.
	if (GetDiskFreeSpaceExA(folder.c_str(), &room, nullptr, nullptr) &&
	    static_cast<long long>(room.QuadPart) < Size(from))
		return ENOSPC;
	return 0;
}

// Moves the old texture at to aside, to left: a rename moves a link itself,
// never the file it leads to, and needs no room. Written through: the disk
// has the old texture under one name or the other.
int Aside(const std::string &to, const std::string &left)
{
	if (Retry([&] { return MoveFileExA(to.c_str(), left.c_str(), MOVEFILE_WRITE_THROUGH) != 0; }))
		return 0;
	return Errno(GetLastError());
}

// Set once the texture is whole again, the old one or the new; set once
// Ctrl+C or Ctrl+Break came while COPY ran; whether the console is going.
HANDLE settled, broke;
volatile LONG closing;

// Ctrl+C and Ctrl+Break while COPY runs reach COPY, which may stop, but
// not the switcher, which then puts the old texture back. When the window
// closes or the session ends, the interpreter gets the same word and ends,
// and Windows ends this process once this returns, or a few seconds
// later: this waits until the old texture is back or the new one whole.
// (Wine gives no such word: it ends every process of a closed console at
// once.)
BOOL WINAPI Guard(DWORD event)
{
	if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
		SetEvent(broke);
		return TRUE;
	}
	InterlockedExchange(&closing, 1);
	WaitForSingleObject(settled, INFINITE);
	return FALSE;
}

// Two switchers in one game copy one at a time: each holds a mutex named
// for the Textures folder while it copies, by what the folder is on its
// disk (the volume's serial number and the folder's file ID), not by a
// path: every path to it, a bind mount, a junction, another drive letter,
// meets the same mutex. One that a killed run left is taken over. A run
// waits five minutes at most, for a COPY of many gigabytes, and then says
// that a program holds the folder. The mutex's name, which names the
// folder, is left in name.
const int named = 96;
int Lock(const std::string &folder, HANDLE &lock, wchar_t (&name)[named])
{
	const int size = named;
	FILE_ID_INFO id;
	BY_HANDLE_FILE_INFORMATION info;

	name[0] = 0;
	HANDLE dir = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (dir != INVALID_HANDLE_VALUE) {
		// The 128-bit ID from Windows 8 on (ReFS needs all of it); the
		// 64-bit one before. One system always gives the same kind.
		if (GetFileInformationByHandleEx(dir, FileIdInfo, &id, sizeof id)) {
			unsigned long long low, high;
			memcpy(&low, id.FileId.Identifier, sizeof low);
			memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
			swprintf(name, size, L"Local\\screen-switcher-%016llx-%016llx%016llx",
			         id.VolumeSerialNumber, high, low);
		} else if (GetFileInformationByHandle(dir, &info)) {
			swprintf(name, size, L"Local\\screen-switcher-%08lx-%08lx%08lx",
			         info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
		}
		CloseHandle(dir);
	}
	// No such folder, or one that says nothing of itself: the copy finds
	// what is wrong. Any name will serve.
	if (!name[0])
		wcscpy(name, L"Local\\screen-switcher-nowhere");
	if (!(lock = CreateMutexW(nullptr, FALSE, name)))
		return Errno(GetLastError());
	const DWORD w = WaitForSingleObject(lock, 300000);
	if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
		const int err = w == WAIT_TIMEOUT ? HELD : Errno(GetLastError());
		CloseHandle(lock);
		return err;
	}
	return 0;
}

// Says, before COPY makes a texture where there was none, that there was
// none: a mark beside it, written through, so that what a COPY cut short
// leaves is never taken for the player's own texture. 0 or the reason.
int Mark(const std::string &mark)
{
	HANDLE h;
	if (!Retry([&] {
		    h = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
		                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr);
		    return h != INVALID_HANDLE_VALUE;
	    }))
		return Errno(GetLastError());
	const bool written = FlushFileBuffers(h);
	const DWORD e = GetLastError();
	CloseHandle(h);
	return written ? 0 : Errno(e);
}

// Copies from over to with the copy command line, so that to ends with the
// old texture or the new one, whole, and with the old one's hidden, system
// and archive attributes. While COPY writes, a kernel object named copying
// lives in the interpreter too, should it outlive this run.
int Replace(const char *line, const std::string &from, const std::string &to,
            const wchar_t *copying, std::string &bad)
{
	const std::string mark = to + none;
	SECURITY_ATTRIBUTES inherited = {.nLength = sizeof inherited, .lpSecurityDescriptor = nullptr,
	                                 .bInheritHandle = TRUE};
	int rc, err;

	// What an earlier run left is settled first; whatever can be seen to
	// stop COPY is found before anything is touched, but the mark that
	// there is no texture, which comes before any file of the run's own.
	if ((err = Heal(from, to, copying, bad)) != 0)
		return err;
	const DWORD attr = GetFileAttributesA(to.c_str());
	const DWORD unseen = attr == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
	const bool first = unseen == ERROR_FILE_NOT_FOUND;
	const int unmarked = first ? Mark(mark) : 0;
	if ((err = Obstacle(from, to, bad)) == 0 && unmarked) {
		bad = mark.substr(0, mark.rfind('\\'));
		err = unmarked;
	} else if (!err && unseen && !first) {
		bad = to;  // there, but the system says nothing of it
		err = Errno(unseen);
	}
	if (err) {
		// A mark that stays is settled by the next run: no texture.
		if (first)
			(void)DeleteFileA(mark.c_str());
		return err;
	}
	const long long size = Size(from);
	HANDLE writing = nullptr;
	if ((!settled && !(settled = CreateEventA(nullptr, TRUE, FALSE, nullptr))) ||
	    (!broke && !(broke = CreateEventA(nullptr, TRUE, FALSE, nullptr))) ||
	    !(writing = CreateEventW(&inherited, TRUE, FALSE, copying)) ||
	    !SetConsoleCtrlHandler(Guard, TRUE)) {
		bad = to;
		err = Errno(GetLastError());
		if (writing)
			CloseHandle(writing);
		if (first)
			(void)DeleteFileA(mark.c_str());
		return err;
	}
	ResetEvent(settled);
	ResetEvent(broke);
	InterlockedExchange(&closing, 0);

	// COPY writes into the file it finds, through any link, and a COPY cut
	// short leaves a texture in part: it gets a new file to write, and the
	// old one waits beside it until the new one is whole.
	const std::string old = first ? mark : to + aside;
	if (!first && (err = Aside(to, old)) != 0) {
		bad = to;
	} else {
		// Once the console is going, COPY would be stopped part way.
		rc = closing ? 1 : Interpret(line);
		const int unrun = rc == -1 ? errno : 0;
		const long long made = Size(to);
		std::string held;
		if (rc == 0 && made == size) {
			// An old texture held past the run is the next run's to remove.
			(void)Keep(to, attr, old, held);
		} else if ((err = Back(to, old, bad)) != 0) {
			// Said as it is: the held file is named.
		} else if (unrun) {
			// The system's interpreter, by its full path.
			char system[MAX_PATH];
			const UINT n = GetSystemDirectoryA(system, MAX_PATH);
			bad = n && n < MAX_PATH ? std::string(system) + "\\cmd.exe" : "cmd.exe";
			err = unrun;
		} else if (WaitForSingleObject(broke, 1000) == WAIT_OBJECT_0) {
			// The keys that stopped COPY reach the switcher after it,
			// a moment later on a busy machine.
			bad = to;
			err = STOPPED;
		} else if ((err = Obstacle(from, to, bad)) == 0) {
			// COPY only says that it failed; nothing else stood in its way.
			bad = to;
			err = made >= 0 && made != size ? CUTSHORT : EIO;
		}
	}
	CloseHandle(writing);
	SetEvent(settled);
	// After a failed copy the run only says why and ends: Ctrl+C stays
	// the switcher's to ignore, as the keys that stopped COPY may reach
	// it only now.
	if (!err)
		SetConsoleCtrlHandler(Guard, FALSE);
	return err;
}

} // namespace

int Copy(const char *line, std::string &bad)
{
	static bool quiet;
	std::string path[2];
	HANDLE lock;
	wchar_t name[named];
	int err;

	fflush(stdout);
	if ((err = Quoted(line, path, 2, bad)) != 0)
		return err;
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
	const size_t cut = to.rfind('\\');
	const std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);
	if ((err = Lock(folder, lock, name)) != 0) {
		bad = folder;
		return err;
	}
	const std::wstring copying = std::wstring(name) + L"-copying";
	err = Replace(line, from, to, copying.c_str(), bad);
	// A hold that can't be given up ends with the process, soon after.
	(void)ReleaseMutex(lock);
	CloseHandle(lock);
	return err;
}

// Ctrl+C that comes once COPY is done is the switcher's to ignore (Guard):
// the run goes on.
void EndIfStopped() {}

bool Pending(const char *line)
{
	std::string path[2], bad;
	if (Quoted(line, path, 2, bad) != 0)
		return true;  // a copy would say what is wrong
	return Exists(path[1] + aside) || Exists(path[1] + none);
}
