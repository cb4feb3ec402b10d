// Ends a program and the programs it started at once, as Task Manager's
// End process tree does, or a power cut does to the disk:  killer PATH [alone]
// PATH is the program's full Windows path; every process started from it
// and every child of one is ended with TerminateProcess, or, with
// "alone", the program's processes only, as End task on the Details tab
// or a crash ends them. Says how many.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

namespace {

// The full path of the program of process pid, or "".
std::wstring Program(DWORD pid)
{
	wchar_t path[MAX_PATH * 4];
	DWORD n = sizeof path / sizeof *path;
	HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
	std::wstring found;
	if (p && QueryFullProcessImageNameW(p, 0, path, &n))
		found.assign(path, n);
	if (p)
		CloseHandle(p);
	return found;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "alone"))
		return 2;
	const bool alone = argc == 3;
	wchar_t wanted[MAX_PATH * 4];
	if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, wanted, sizeof wanted / sizeof *wanted))
		return 2;
	HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	if (all == INVALID_HANDLE_VALUE)
		return 1;
	std::vector<PROCESSENTRY32W> procs;
	PROCESSENTRY32W e = {};
	e.dwSize = sizeof e;
	for (BOOL more = Process32FirstW(all, &e); more; more = Process32NextW(all, &e))
		procs.push_back(e);
	CloseHandle(all);
	std::vector<DWORD> ends;
	for (const auto &p : procs)
		if (_wcsicmp(Program(p.th32ProcessID).c_str(), wanted) == 0)
			ends.push_back(p.th32ProcessID);
	for (size_t i = 0, n = alone ? 0 : ends.size(); i < n; i++)
		for (const auto &p : procs)
			if (p.th32ParentProcessID == ends[i])
				ends.push_back(p.th32ProcessID);
	int ended = 0;
	// The program first, then its children: a program that saw its
	// interpreter end first would have a moment to act on it (put the old
	// texture back), which neither Task Manager's End process tree nor a
	// power cut gives it.
	for (const DWORD pid : ends)
		if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
			ended += TerminateProcess(p, 1) != 0;
			CloseHandle(p);
		}
	printf("ended %d\n", ended);
	return ended > 0 ? 0 : 1;
}
