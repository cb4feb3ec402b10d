// Settling what an earlier run left beside Screen.ptx on Windows: a run
// ended while COPY wrote (Task Manager, a power cut), or one whose files a
// program held past its waits. It undoes only what an interrupted COPY can
// be seen to have left; the player's own texture is never touched. Also
// the two ends of a switch that this run's copy shares: undone, or kept.
#include <cerrno>
#include <cstring>

#include <windows.h>

#include "switcher.h"
#include "system.h"
#include "texture.h"

namespace {

// Whether left is the mark that there was no old texture, not the old
// texture itself.
bool Marked(const std::string &left)
{
	const size_t n = sizeof none - 1;
	return left.size() >= n && left.compare(left.size() - n, n, none) == 0;
}

// The reason a put-back could not be done for error: a hold that lasted
// is the holder's to end; the old texture then waits beside, where the
// next run puts it back, if there was one.
int Undone(DWORD error, const std::string &left)
{
	return !Brief(error) ? Errno(error) : Marked(left) ? HELD : UNDONE;
}

// Removes the file of a run's own at left, naming it in bad: 0, or the
// reason.
int Remove(const std::string &left, std::string &bad)
{
	bad = left;
	if (Retry([&] { return DeleteFileA(left.c_str()) != 0; }))
		return 0;
	return Brief(GetLastError()) ? HELD : Errno(GetLastError());
}

// What an earlier run left at Screen.ptx.
enum Kind {
	WHOLE,  // byte for byte one of the designs: that run's switch was done
	TORN,   // what a COPY cut short leaves: that run's switch was not
	OWN,    // anything else: the player's, put there since
};

// Reads up to n bytes of h at most; how many, or -1 if it can't.
long Read(HANDLE h, char *buf, DWORD n)
{
	DWORD got = 0;
	for (DWORD m; got < n; got += m)
		if (!ReadFile(h, buf + got, n - got, &m, nullptr))
			return -1;
		else if (m == 0)
			break;
	return static_cast<long>(got);
}

// What the texture at to is, beside the designs in the folder of the design
// at from. Torn is what an interrupted COPY of a design can leave: no
// texture, or one no longer than the design whose every byte is the
// design's or zero (NTFS shows a part never flushed as zeros). 0, or the
// reason a file could not be read, naming it in bad: then nothing can be
// told, and nothing is changed.
int Judge(const std::string &from, const std::string &to, Kind &kind, std::string &bad)
{
	static char mine[1 << 16], theirs[sizeof mine];
	const std::string folder = from.substr(0, from.rfind('\\') + 1);
	HANDLE design[10];
	bool whole[10], torn[10];  // what to may still be of each design
	LARGE_INTEGER size;
	int err = 0;

	bad = to;
	DWORD attr;
	if (Exists(to, &attr) && (attr & FILE_ATTRIBUTE_DIRECTORY))
		return EISDIR;
	const HANDLE t = Reading(to);
	if (t == INVALID_HANDLE_VALUE) {
		const DWORD e = GetLastError();
		if (e != ERROR_FILE_NOT_FOUND)
			return Errno(e);
		kind = TORN;  // COPY had not made it yet
		return 0;
	}
	if (!GetFileSizeEx(t, &size)) {
		err = Errno(GetLastError());
		CloseHandle(t);
		return err;
	}
	const long long have = size.QuadPart;
	std::string gone;  // a design that is not there to compare with
	int alive = 0;
	for (int i = 0; i < 10; i++) {
		design[i] = INVALID_HANDLE_VALUE;
		whole[i] = torn[i] = false;
		const std::string path = folder + Designs[i].stem + ".ptx";
		if (err)
			continue;
		design[i] = Reading(path);
		if (design[i] == INVALID_HANDLE_VALUE) {
			const DWORD e = GetLastError();
			if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
				if (gone.empty())
					gone = path;
			} else {
				bad = path;
				err = Unread(e);
			}
			continue;
		}
		if (!GetFileSizeEx(design[i], &size)) {
			bad = path;
			err = Errno(GetLastError());
			continue;
		}
		torn[i] = size.QuadPart >= have;
		whole[i] = size.QuadPart == have && have > 0;
		alive += torn[i];
	}
	for (long long done = 0; !err && alive > 0 && done < have;) {
		const long m = Read(t, mine, sizeof mine);
		if (m <= 0) {
			// Shorter than it said, or unreadable: nothing to tell by.
			err = m < 0 ? Errno(GetLastError()) : EIO;
			break;
		}
		for (int i = 0; i < 10; i++) {
			if (!torn[i])
				continue;
			if (Read(design[i], theirs, static_cast<DWORD>(m)) != m) {
				whole[i] = torn[i] = false;
			} else {
				for (long j = 0; j < m && torn[i]; j++)
					if (mine[j] != theirs[j]) {
						whole[i] = false;
						torn[i] = mine[j] == 0;
					}
			}
			alive -= !torn[i];
		}
		done += m;
	}
	for (HANDLE d : design)
		if (d != INVALID_HANDLE_VALUE)
			CloseHandle(d);
	CloseHandle(t);
	kind = OWN;
	for (int i = 0; i < 10; i++)
		if (whole[i])
			kind = WHOLE;
		else if (torn[i] && kind == OWN)
			kind = TORN;
	// Part of a design that is gone would look like the player's own.
	if (!err && kind == OWN && !gone.empty()) {
		bad = gone;
		err = ENOENT;
	}
	return err;
}

// Waits until no COPY that an earlier run started still writes: one whose
// run was ended while it wrote, and with no job to end it too (Windows 7
// inside a launcher's job), goes on. Whether none does within the bound.
bool Quiet(const wchar_t *copying)
{
	const ULONGLONG end = GetTickCount64() + 4 * patience;
	for (;;) {
		HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, copying);
		if (!h)
			return GetLastError() == ERROR_FILE_NOT_FOUND;
		CloseHandle(h);
		if (GetTickCount64() >= end)
			return false;
		Sleep(50);
	}
}

} // namespace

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

bool Through(const std::string &path)
{
	if (!Wine())
		return false;
	const size_t cut = path.rfind('\\');
	const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut);
	const std::string file = Final(path), dir = Final(folder);
	return !file.empty() && !dir.empty() &&
	       _stricmp(file.c_str(), (dir + "\\" + path.substr(cut + 1)).c_str()) != 0;
}

int Unread(DWORD error)
{
	return error == ERROR_ACCESS_DENIED ? UNREADABLE : Errno(error) == EBUSY ? HELD : Errno(error);
}

int Back(const std::string &to, const std::string &left, std::string &bad)
{
	// COPY gives the new file the design's read-only flag. No file there
	// (COPY made none) fails, and the delete finds it so.
	(void)SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
	bad = to;
	if (!Retry([&] { return DeleteFileA(to.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; },
	           4 * patience))
		return Undone(GetLastError(), left);
	if (left.empty())
		return 0;
	bad = left;
	if (Marked(left)) {
		// A mark that stays says only what is true: no texture in place.
		(void)Retry([&] { return DeleteFileA(left.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; });
		return 0;
	}
	// The old texture is out of its place until this is done: it waits
	// four times as long as any other step.
	if (!Retry([&] { return MoveFileExA(left.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; },
	           4 * patience))
		return Undone(GetLastError(), left);
	return 0;
}

int Keep(const std::string &to, DWORD attr, const std::string &left, std::string &bad)
{
	const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
	const DWORD now = GetFileAttributesA(to.c_str());
	HANDLE h;

	// Attributes that can't be set leave a plain file: nothing is lost.
	if (now != INVALID_FILE_ATTRIBUTES) {
		DWORD want = now & ~FILE_ATTRIBUTE_READONLY;
		if (attr != INVALID_FILE_ATTRIBUTES)
			want = (want & ~kept) | (attr & kept);
		if (want != now)
			(void)Retry([&] {
				return SetFileAttributesA(to.c_str(), want ? want : FILE_ATTRIBUTE_NORMAL) != 0;
			});
	}
	bad = to;
	if (!Retry([&] {
		    h = CreateFileA(to.c_str(), GENERIC_WRITE,
		                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		    return h != INVALID_HANDLE_VALUE;
	    }))
		return Errno(GetLastError());
	const bool flushed = FlushFileBuffers(h);
	const DWORD e = GetLastError();
	CloseHandle(h);
	if (!flushed)
		return Errno(e);
	return left.empty() ? 0 : Remove(left, bad);
}

int Heal(const std::string &from, const std::string &to, const wchar_t *copying, std::string &bad)
{
	const std::string left = to + aside, mark = to + none;
	DWORD attr;
	Kind kind;
	int err;

	// The look-ahead's file, which only a power cut leaves: room taken,
	// and nothing more, where it can't be removed.
	const std::string spare = to + probe;
	if (!Through(spare))
		(void)DeleteFileA(spare.c_str());
	const bool set = Exists(left, &attr);
	if (!set && !Exists(mark))
		return 0;
	// Nothing is changed through a link that a name of the run's own, or
	// the texture, has become.
	for (const std::string *path : {&to, &left, &mark})
		if (Through(*path)) {
			bad = *path;
			return LINKED;
		}
	bad = to;
	if (!Quiet(copying))
		return EBUSY;
	if ((err = Judge(from, to, kind, bad)) != 0)
		return err;
	const std::string &old = set ? left : mark;
	switch (kind) {
	case WHOLE:
		return Keep(to, set ? attr : INVALID_FILE_ATTRIBUTES, old, bad);
	case TORN:
		return Back(to, old, bad);
	case OWN:
		break;
	}
	// The player's own texture stays; what that run set aside before it
	// is older.
	return Remove(old, bad);
}
