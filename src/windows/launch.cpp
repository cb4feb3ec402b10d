// What a launch needs of the system: the switcher's own folder, the
// user's language, the random source, and the command it starts with the
// rest of its own command line, as it was given, with no console window of
// the switcher's left behind it.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "switcher.h"
#include "system.h"

namespace {

// The folder the run was started in, and the environment it was given
// (the copy sets COPYCMD for itself): the command's. The switcher's own
// folder, where no command is looked for.
std::wstring started, home;
std::vector<wchar_t> given;

// A word of a command line: where it starts, and what it says.
struct Word {
	size_t at;
	std::wstring text;
};

// The words of a command line as the C runtime reads them into argv: the
// program's name up to a space, or between quotes; then words apart by
// spaces and tabs outside quotes, where 2n backslashes before a quote are n
// and the quote opens or closes, 2n + 1 are n and a quote, and "" inside
// quotes is a quote.
std::vector<Word> Words(const wchar_t *line)
{
	std::vector<Word> words(1, Word{0, L""});
	size_t i = 0;
	if (line[0] == L'"') {
		for (i = 1; line[i] && line[i] != L'"'; i++)
			words[0].text += line[i];
		if (line[i])
			i++;
	} else {
		for (; line[i] && line[i] != L' ' && line[i] != L'\t'; i++)
			words[0].text += line[i];
	}
	for (;;) {
		while (line[i] == L' ' || line[i] == L'\t')
			i++;
		if (!line[i])
			break;
		Word w{i, L""};
		for (bool quoted = false; line[i] && (quoted || (line[i] != L' ' && line[i] != L'\t'));) {
			size_t n = 0;
			while (line[i + n] == L'\\')
				n++;
			if (n && line[i + n] == L'"') {
				w.text.append(n / 2, L'\\');
				i += n;
				if (n % 2) {
					w.text += L'"';
					i++;
				}
			} else if (n) {
				w.text.append(n, L'\\');
				i += n;
			} else if (line[i] == L'"' && quoted && line[i + 1] == L'"') {
				w.text += L'"';
				i += 2;
			} else if (line[i] == L'"') {
				quoted = !quoted;
				i++;
			} else {
				w.text += line[i++];
			}
		}
		words.push_back(w);
	}
	return words;
}

bool Is(const std::wstring &path, bool folder)
{
	const DWORD a = GetFileAttributesW(path.c_str());
	return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) != folder;
}

// Whether the folders at a and b are one, by the IDs the system gives them
// (two paths may lead to one folder); true where that can't be told.
bool Same(const std::wstring &a, const std::wstring &b)
{
	BY_HANDLE_FILE_INFORMATION id[2];
	const std::wstring *path[2] = {&a, &b};
	for (int i = 0; i < 2; i++) {
		const HANDLE h = CreateFileW(path[i]->c_str(), 0,
		                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (h == INVALID_HANDLE_VALUE)
			return true;
		const BOOL known = GetFileInformationByHandle(h, &id[i]);
		CloseHandle(h);
		if (!known)
			return true;
	}
	return id[0].dwVolumeSerialNumber == id[1].dwVolumeSerialNumber &&
	       id[0].nFileIndexHigh == id[1].nFileIndexHigh && id[0].nFileIndexLow == id[1].nFileIndexLow;
}

// Whether the console is the run's alone: one that Windows made for it
// (a shortcut, Steam, a launcher), not a console a player works in.
bool Alone()
{
	DWORD ids[2];
	return GetConsoleProcessList(ids, 2) == 1;
}

// The program a command's first word names, as CreateProcess finds it with
// ".exe" added to a name without an extension: a name without a folder in
// the folder the run was started in (a shortcut's "Start in"), then in the
// system's folders and in the entries of PATH named from a drive's root,
// never in the switcher's own folder. "" if none.
std::wstring Program(std::wstring name)
{
	const size_t slash = name.find_last_of(L"\\/:");
	if (name.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos)
		name += L".exe";
	if (slash != std::wstring::npos)
		return Is(name, false) ? name : L"";
	std::vector<std::wstring> folders;
	if (!started.empty() && !Same(started, home))
		folders.push_back(started);
	wchar_t system[MAX_PATH], windows[MAX_PATH];
	UINT n = GetSystemDirectoryW(system, MAX_PATH);
	if (n && n < MAX_PATH)
		folders.push_back(system);
	n = GetWindowsDirectoryW(windows, MAX_PATH);
	if (n && n < MAX_PATH)
		folders.push_back(windows);
	const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
	std::wstring path(size, L'\0');
	if (size && GetEnvironmentVariableW(L"PATH", &path[0], size) == size - 1) {
		path.resize(size - 1);
		for (size_t at = 0; at <= path.size();) {
			size_t end = path.find(L';', at);
			if (end == std::wstring::npos)
				end = path.size();
			std::wstring dir = path.substr(at, end - at);
			if (dir.size() > 1 && dir.front() == L'"' && dir.back() == L'"')
				dir = dir.substr(1, dir.size() - 2);
			if ((dir.size() > 2 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
			    dir.rfind(L"\\\\", 0) == 0)
				folders.push_back(dir);
			at = end + 1;
		}
	}
	for (const std::wstring &dir : folders) {
		const std::wstring file = dir + (dir.back() == L'\\' ? L"" : L"\\") + name;
		if (Is(file, false))
			return file;
	}
	return L"";
}

// Set once the player has closed a console made for the run alone.
HANDLE closed;

// A launch's Ctrl+C and Ctrl+Break never keep the game from starting: on a
// console of the player's they are the game's, which shares it, and the
// switcher waits on for its status; on one made for the run alone they end
// the wait of Linger, as a close does. A close ends a process once its
// handler returns: the run gives the console up and keeps this thread, so
// that it goes on and starts the game with none. Logging off and shutting
// down end the run, as any.
BOOL WINAPI Stay(DWORD event)
{
	if (event == CTRL_CLOSE_EVENT) {
		(void)FreeConsole();  // gone already, or going
		SetEvent(closed);
		Sleep(INFINITE);
	}
	if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
		SetEvent(closed);
		return TRUE;
	}
	return FALSE;
}

} // namespace

int Home(std::string &folder, std::string &bad)
{
	// Before anything: the environment, and libraries from System32.
	if (wchar_t *env = GetEnvironmentStringsW()) {
		const wchar_t *begin = env, *end = env;
		while (*end)
			end += wcslen(end) + 1;
		given.assign(begin, end + 1);
		(void)FreeEnvironmentStringsW(env);  // only frees
	}
	SystemLibrariesOnly();
	// A manual-reset event: where it can't be made, Linger waits its 5 s.
	closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	if (!SetConsoleCtrlHandler(Stay, TRUE)) {
		bad = "SetConsoleCtrlHandler";
		return Errno(GetLastError());
	}

	DWORD n = GetCurrentDirectoryW(0, nullptr);
	started.assign(n, L'\0');
	if (!n || GetCurrentDirectoryW(n, &started[0]) != n - 1) {
		started.clear();
		bad.assign(1, '.');  // (= "." trips a false -Wrestrict of GCC 12)
		return Errno(GetLastError());
	}
	started.resize(n - 1);
	std::wstring self(32768, L'\0');
	n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
	if (!n || n >= self.size()) {
		bad = "screen-switcher.exe";
		return Errno(GetLastError());
	}
	self.resize(self.find_last_of(L'\\', n) == std::wstring::npos ? 0 : self.find_last_of(L'\\', n));
	if (!self.empty() && self.back() == L':')
		self += L'\\';  // a drive's root
	char said[4096];
	const int m = WideCharToMultiByte(CP_ACP, 0, self.c_str(), -1, said, sizeof said, nullptr, nullptr);
	bad = m > 0 ? said : "screen-switcher.exe";
	if (!SetCurrentDirectoryW((self.back() == L'\\' ? self : self + L"\\").c_str()))
		return Errno(GetLastError());
	home = self;
	folder = bad;
	return 0;
}

std::string Languages()
{
	return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? "de" : "en";
}

int Random(unsigned n, unsigned &drawn, std::string &bad)
{
	using Bcrypt = LONG(WINAPI *)(void *, unsigned char *, ULONG, ULONG);
	using Rtl = BOOLEAN(WINAPI *)(void *, ULONG);
	const ULONG preferred = 2;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
	const HMODULE bcrypt = SystemLibrary(L"bcrypt.dll");
	const HMODULE advapi = bcrypt ? nullptr : SystemLibrary(L"advapi32.dll");
	const FARPROC f = bcrypt   ? GetProcAddress(bcrypt, "BCryptGenRandom")
	                  : advapi ? GetProcAddress(advapi, "SystemFunction036")  // RtlGenRandom
	                           : nullptr;
	const unsigned limit = 0xffffffffu - 0xffffffffu % n;
	unsigned x;
	bad = bcrypt ? "BCryptGenRandom" : "RtlGenRandom";
	if (!f)
		return Errno(GetLastError());
	do {
		const bool got =
			bcrypt ? reinterpret_cast<Bcrypt>(reinterpret_cast<void (*)()>(f))(
						 nullptr, reinterpret_cast<unsigned char *>(&x), sizeof x, preferred) >= 0
				   : reinterpret_cast<Rtl>(reinterpret_cast<void (*)()>(f))(&x, sizeof x) != 0;
		if (!got)
			return EIO;
	} while (x >= limit);  // drawn again: each number below n as likely
	drawn = x % n;
	return 0;
}

int Itself(int argc, char **argv)
{
	(void)argv;
	// CreateProcess finds a program whose path holds spaces unquoted
	// (C:\Program Files\...\screen-switcher.exe --random), which the C
	// runtime then splits: the words up to the program's path, with or
	// without ".exe", are its own.
	const wchar_t *line = GetCommandLineW();
	std::wstring self(32768, L'\0');
	const DWORD n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
	if (line[0] == L'"' || !n || n >= self.size())
		return 1;
	self.resize(n);
	for (const std::wstring &name : {self, self.substr(0, self.size() - 4)}) {
		const size_t k = name.size();
		if (_wcsnicmp(line, name.c_str(), k) != 0 || (line[k] && line[k] != L' ' && line[k] != L'\t'))
			continue;
		int words = 1;
		for (size_t i = 1; i < k; i++)
			words += (name[i] == L' ' || name[i] == L'\t') && name[i - 1] != L' ' && name[i - 1] != L'\t';
		return words < argc ? words : argc;
	}
	return 1;
}

bool Runnable(const char *name)
{
	const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
	std::wstring wide(n > 0 ? n : 1, L'\0');
	if (n <= 0 || !MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], n))
		return false;
	wide.resize(n - 1);
	return !Program(wide).empty();
}

void Linger()
{
	// Only words on that console: a launcher that reads them from a pipe
	// or a file has them.
	DWORD mode;
	fflush(stdout);
	fflush(stderr);
	if (Alone() && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
		if (!closed || WaitForSingleObject(closed, 5000) == WAIT_FAILED)
			Sleep(5000);
	}
}

int Run(char **argv, int first, bool said, int &status)
{
	(void)argv;  // read again from the command line itself, as it was given
	if (!started.empty() && !SetCurrentDirectoryW(started.c_str()))
		return Errno(GetLastError());
	const wchar_t *line = GetCommandLineW();
	const std::vector<Word> words = Words(line);
	if (static_cast<size_t>(first) >= words.size())
		return ENOENT;
	const std::wstring program = Program(words[first].text);
	if (program.empty())
		return ENOENT;
	std::wstring rest = line + words[first].at;
	if (said)
		Linger();

	// On a console of the player's the game shares it, with the
	// switcher's input and output. A console made for the run alone goes
	// once the game has started, so that no window of the switcher's stays
	// open for the game's whole session, and none that a player closes ends
	// the game: the game gets a console of its own if it is a console
	// program (a windowed game none), and only input and output that are no
	// console's (a launcher's pipe or file).
	const bool alone = Alone();
	STARTUPINFOW start = {};
	start.cb = sizeof start;
	HANDLE *const handles[] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
	const DWORD std[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
	fflush(stdout);
	fflush(stderr);
	for (int i = 0; i < 3; i++) {
		const HANDLE h = GetStdHandle(std[i]);
		DWORD mode;
		if (h == nullptr || h == INVALID_HANDLE_VALUE || (alone && GetConsoleMode(h, &mode)) ||
		    !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), handles[i], 0, TRUE,
		                     DUPLICATE_SAME_ACCESS))
			*handles[i] = nullptr;
		else
			start.dwFlags = STARTF_USESTDHANDLES;
	}
	// Held until the console is given up: a game that can't be started
	// is still said on it.
	PROCESS_INFORMATION run;
	const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (alone ? CREATE_NEW_CONSOLE : 0);
	const BOOL ran = CreateProcessW(program.c_str(), &rest[0], nullptr, nullptr, start.dwFlags != 0,
	                                flags, given.empty() ? nullptr : given.data(),
	                                started.empty() ? nullptr : started.c_str(), &start, &run);
	DWORD why = GetLastError();
	for (HANDLE *h : handles)
		if (*h)
			CloseHandle(*h);
	if (!ran)
		return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT
		       : why == ERROR_BAD_EXE_FORMAT                             ? ENOEXEC
		                                                                 : Errno(why);
	// A console that can't be given up stays: the game starts all the
	// same.
	if (alone)
		(void)FreeConsole();
	if (ResumeThread(run.hThread) == static_cast<DWORD>(-1)) {
		why = GetLastError();
		(void)TerminateProcess(run.hProcess, 1);  // it ran nothing yet
		CloseHandle(run.hThread);
		CloseHandle(run.hProcess);
		return Errno(why);
	}
	CloseHandle(run.hThread);
	// The game's whole session: the player ends it, and no deadline of
	// the switcher's fits it.
	DWORD code = 1;
	if (WaitForSingleObject(run.hProcess, INFINITE) != WAIT_OBJECT_0 ||
	    !GetExitCodeProcess(run.hProcess, &code))
		code = 1;  // no status to read
	CloseHandle(run.hProcess);
	status = static_cast<int>(code);
	return 0;
}
