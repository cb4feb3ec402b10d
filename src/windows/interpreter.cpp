// The command interpreter: the fixed command lines (CLS, PAUSE, COPY,
// CALL) run as system() would run them, but always in the system's own
// cmd.exe, whatever COMSPEC names, and without the player's AutoRun (/D),
// which would run before every line, print, slow it, or change the folder
// that COPY's relative paths are read from.
#include <cerrno>
#include <string>

#include <windows.h>

#include "system.h"

int Interpret(const char *line)
{
	wchar_t folder[MAX_PATH];
	const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
	if (n == 0 || n >= MAX_PATH) {
		errno = Errno(GetLastError());
		return -1;
	}
	const std::wstring cmd = std::wstring(folder) + L"\\cmd.exe";
	// The lines are plain ASCII: each byte is its letter.
	std::wstring args = L"\"" + cmd + L"\" /D /C ";
	for (const char *c = line; *c; c++)
		args += static_cast<wchar_t>(static_cast<unsigned char>(*c));

	// The interpreter gets the switcher's console, input and output, as
	// system() hands them on: copies that it may inherit.
	STARTUPINFOW start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	HANDLE *const handles[] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
	const DWORD std[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
	for (int i = 0; i < 3; i++) {
		const HANDLE h = GetStdHandle(std[i]);
		// A handle the switcher lacks is one the interpreter lacks too.
		if (h == nullptr || h == INVALID_HANDLE_VALUE ||
		    !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), handles[i], 0, TRUE,
		                     DUPLICATE_SAME_ACCESS))
			*handles[i] = nullptr;
	}
	PROCESS_INFORMATION run;
	const BOOL started = CreateProcessW(cmd.c_str(), &args[0], nullptr, nullptr, TRUE, 0, nullptr,
	                                    nullptr, &start, &run);
	const DWORD why = GetLastError();
	for (HANDLE *h : handles)
		if (*h)
			CloseHandle(*h);
	if (!started) {
		errno = Errno(why);
		return -1;
	}
	DWORD status = 1;
	CloseHandle(run.hThread);
	if (WaitForSingleObject(run.hProcess, INFINITE) != WAIT_OBJECT_0 ||
	    !GetExitCodeProcess(run.hProcess, &status))
		status = 1;  // no status to read: the line is taken as failed
	CloseHandle(run.hProcess);
	return static_cast<int>(status);
}
