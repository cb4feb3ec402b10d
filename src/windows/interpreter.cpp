// The command interpreter: the fixed command lines (CLS, PAUSE, COPY,
// CALL) run as system() would run them, but always in the system's own
// cmd.exe, whatever COMSPEC names, and without the player's AutoRun (/D),
// which would run before every line, print, slow it, or change the folder
// that COPY's relative paths are read from. It ends with the switcher.
#include <cerrno>
#include <string>

#include <windows.h>

#include "system.h"

namespace {

// A job that ends what it holds once its last handle closes, as this
// process's does when it ends, however it ends (Task Manager, a crash): a
// COPY must not go on writing the texture that a next run settles. What
// the interpreter starts itself (a picture's viewer) leaves the job, and
// lives on. nullptr where none can be made.
HANDLE Job()
{
	JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
	limits.BasicLimitInformation.LimitFlags =
		JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
	HANDLE job = CreateJobObjectW(nullptr, nullptr);
	if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
		CloseHandle(job);
		job = nullptr;
	}
	return job;
}

} // namespace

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
	// Started held, so that it runs no line outside its job. A switcher
	// with no console at all (a launcher's DETACHED_PROCESS) gives it none
	// either: Windows would open a window for it.
	PROCESS_INFORMATION run;
	const DWORD flags = CREATE_SUSPENDED | (GetConsoleWindow() ? 0 : CREATE_NO_WINDOW);
	const BOOL started = CreateProcessW(cmd.c_str(), &args[0], nullptr, nullptr, TRUE, flags,
	                                    nullptr, nullptr, &start, &run);
	DWORD why = GetLastError();
	for (HANDLE *h : handles)
		if (*h)
			CloseHandle(*h);
	if (!started) {
		errno = Errno(why);
		return -1;
	}
	// Windows 7 puts no process in a second job, and the switcher may run
	// in one already (a launcher's): then the interpreter runs without,
	// and a COPY that outlives the switcher keeps the next run waiting
	// until it ends (Heal), as the copy marks it.
	HANDLE job = Job();
	if (job && !AssignProcessToJobObject(job, run.hProcess)) {
		CloseHandle(job);
		job = nullptr;
	}
	if (ResumeThread(run.hThread) == static_cast<DWORD>(-1)) {
		why = GetLastError();
		(void)TerminateProcess(run.hProcess, 1);  // it ran nothing yet
		CloseHandle(run.hThread);
		CloseHandle(run.hProcess);
		if (job)
			CloseHandle(job);
		errno = Errno(why);
		return -1;
	}
	DWORD status = 1;
	CloseHandle(run.hThread);
	if (WaitForSingleObject(run.hProcess, INFINITE) != WAIT_OBJECT_0 ||
	    !GetExitCodeProcess(run.hProcess, &status))
		status = 1;  // no status to read: the line is taken as failed
	CloseHandle(run.hProcess);
	if (job)
		CloseHandle(job);
	return static_cast<int>(status);
}
