// A stand-in game for a launch: says each of its arguments, the folder it
// runs in and the marker the test put in its environment, one a line, and
// ends with status 7. On Windows it first says its whole command line as
// the system gave it; and started as "standin start", it starts the
// command line in SWITCHER_LINE just as it is, without that variable,
// waits for it and ends with its status, so that a test can give the
// switcher a command line of its choice.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace {

std::string Utf8(const wchar_t *w)
{
	const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
	std::string s(n > 0 ? n - 1 : 0, '\0');
	if (n > 1)
		WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
	return s;
}

std::string Variable(const wchar_t *name)
{
	wchar_t value[4096];
	const DWORD n = GetEnvironmentVariableW(name, value, 4096);
	return n && n < 4096 ? Utf8(value) : "(none)";
}

} // namespace

int main()
{
	_setmode(_fileno(stdout), _O_BINARY);
	const wchar_t *line = GetCommandLineW();
	int argc;
	wchar_t **argv = CommandLineToArgvW(line, &argc);
	if (!argv)
		return 99;
	if (argc == 2 && std::wstring(argv[1]) == L"start") {
		wchar_t given[4096];
		const DWORD n = GetEnvironmentVariableW(L"SWITCHER_LINE", given, 4096);
		if (!n || n >= 4096 || !SetEnvironmentVariableW(L"SWITCHER_LINE", nullptr))
			return 98;
		// It gets this one's input and output.
		STARTUPINFOW start = {};
		start.cb = sizeof start;
		start.dwFlags = STARTF_USESTDHANDLES;
		HANDLE *const handles[] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
		const DWORD std[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
		for (int i = 0; i < 3; i++)
			if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(std[i]), GetCurrentProcess(),
			                     handles[i], 0, TRUE, DUPLICATE_SAME_ACCESS))
				*handles[i] = nullptr;
		PROCESS_INFORMATION run;
		if (!CreateProcessW(nullptr, given, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &run))
			return 97;
		DWORD status = 96;
		WaitForSingleObject(run.hProcess, 120000);
		GetExitCodeProcess(run.hProcess, &status);
		return static_cast<int>(status);
	}
	printf("line: %s\n", Utf8(line).c_str());
	for (int i = 1; i < argc; i++)
		printf("arg: %s\n", Utf8(argv[i]).c_str());
	wchar_t folder[4096];
	const DWORD n = GetCurrentDirectoryW(4096, folder);
	printf("folder: %s\n", n && n < 4096 ? Utf8(folder).c_str() : "(unknown)");
	printf("marker: %s\n", Variable(L"SWITCHER_MARKER").c_str());
	printf("COPYCMD: %s\n", Variable(L"COPYCMD").c_str());
	return 7;
}

#else
#include <unistd.h>

int main(int argc, char **argv)
{
	char folder[4096];
	const char *marker = getenv("SWITCHER_MARKER");
	for (int i = 1; i < argc; i++)
		printf("arg: %s\n", argv[i]);
	printf("folder: %s\n", getcwd(folder, sizeof folder) ? folder : "(unknown)");
	printf("marker: %s\n", marker ? marker : "(none)");
	return 7;
}
#endif
