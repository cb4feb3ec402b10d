// Starts a command line as a game launcher or a shortcut does, for the tests
// under Wine:
//   launcher new|detached [WORDS [ctrl-c]]
// starts the command line in SWITCHER_LINE, without that variable, in a
// console of its own (CREATE_NEW_CONSOLE, as a shortcut or Steam starts a
// console program) or with none at all (DETACHED_PROCESS), handing it none
// of its own input or output. With WORDS, it looks at that console every
// 100 ms until it shows them, and says "shown at T" once they are on it, T
// the time (GetTickCount64, which every process of the machine shares): each
// look attaches to the console for a moment, so it stops once it has seen
// them; with "ctrl-c", it then presses Ctrl+C on that console, as a player
// does on a window that shows an error. Then it waits
// for the command, says its status ("status N"), and ends with it; it
// gives up after two minutes (status 96).
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Whether the console of process pid shows words: a moment attached to it;
// once they show, Ctrl+C is pressed on it if interrupt is set.
bool Shows(DWORD pid, const char *words, bool interrupt)
{
	if (!AttachConsole(pid))
		return false;
	bool shown = false;
	const HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
	                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
		const DWORD size = static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y;
		std::string text(size, ' ');
		DWORD n = 0;
		if (ReadConsoleOutputCharacterA(out, &text[0], size, COORD{0, 0}, &n)) {
			// Rows of the buffer, wrapped: the words are looked for with
			// the spaces that fill each row taken out.
			std::string flat;
			for (char c : text.substr(0, n))
				if (c != ' ')
					flat += c;
			std::string wanted;
			for (const char *c = words; *c; c++)
				if (*c != ' ')
					wanted += *c;
			shown = flat.find(wanted) != std::string::npos;
		}
	}
	// To every process of the console: this one ignores it.
	if (shown && interrupt) {
		SetConsoleCtrlHandler(nullptr, TRUE);
		GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
	}
	if (out != INVALID_HANDLE_VALUE)
		CloseHandle(out);
	FreeConsole();
	return shown;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2 || (strcmp(argv[1], "new") != 0 && strcmp(argv[1], "detached") != 0))
		return 2;
	wchar_t line[4096];
	const DWORD n = GetEnvironmentVariableW(L"SWITCHER_LINE", line, 4096);
	if (!n || n >= 4096 || !SetEnvironmentVariableW(L"SWITCHER_LINE", nullptr))
		return 98;
	_setmode(_fileno(stdout), _O_BINARY);
	// A process looks at one console at most: this one leaves any that
	// Wine gave it. Its own words go to the test's files or pipes.
	FreeConsole();
	STARTUPINFOW start = {};
	start.cb = sizeof start;
	PROCESS_INFORMATION run;
	const DWORD how = strcmp(argv[1], "new") == 0 ? CREATE_NEW_CONSOLE : DETACHED_PROCESS;
	if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, how, nullptr, nullptr, &start, &run))
		return 97;
	const ULONGLONG end = GetTickCount64() + 120000;
	if (argc > 2) {
		while (WaitForSingleObject(run.hProcess, 100) == WAIT_TIMEOUT && GetTickCount64() < end)
			if (Shows(run.dwProcessId, argv[2], argc > 3 && strcmp(argv[3], "ctrl-c") == 0)) {
				printf("shown at %llu\n", GetTickCount64());
				fflush(stdout);
				break;
			}
	}
	DWORD status = 96;
	const ULONGLONG now = GetTickCount64();
	if (now < end && WaitForSingleObject(run.hProcess, static_cast<DWORD>(end - now)) == WAIT_OBJECT_0)
		GetExitCodeProcess(run.hProcess, &status);
	printf("status %lu\n", status);
	return static_cast<int>(status);
}
