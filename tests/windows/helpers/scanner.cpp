// Opens each file of a folder the moment it appears or changes, as a virus
// scanner or the search indexer does, sharing reading and writing but not
// deleting, and holds it a while:  scanner FOLDER PATTERN MS [later]
// Files that match PATTERN (as FindFirstFile takes it) count as new when it
// starts, unless "later" is given: then only those that appear or change
// after. Says "watching" once it has looked at the folder; runs until it
// is killed.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

int main(int argc, char **argv)
{
	if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "later"))
		return 2;
	const bool later = argc == 5;
	const std::string folder = argv[1], pattern = folder + "\\" + argv[2];
	const DWORD hold = strtoul(argv[3], nullptr, 10);
	std::map<std::string, std::pair<ULONGLONG, ULONGLONG>> seen;  // size, time written
	std::vector<std::pair<HANDLE, ULONGLONG>> held;                // until when
	for (bool said = false;; said = true) {
		WIN32_FIND_DATAA d;
		HANDLE f = FindFirstFileA(pattern.c_str(), &d);
		for (bool more = f != INVALID_HANDLE_VALUE; more; more = FindNextFileA(f, &d)) {
			if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
				continue;
			const std::pair<ULONGLONG, ULONGLONG> now = {
				static_cast<ULONGLONG>(d.nFileSizeHigh) << 32 | d.nFileSizeLow,
				static_cast<ULONGLONG>(d.ftLastWriteTime.dwHighDateTime) << 32 |
				        d.ftLastWriteTime.dwLowDateTime};
			auto it = seen.find(d.cFileName);
			if (it != seen.end() && it->second == now)
				continue;
			if (later && !said) {
				seen[d.cFileName] = now;  // there before: not new
				continue;
			}
			HANDLE h = CreateFileA((folder + "\\" + d.cFileName).c_str(), GENERIC_READ,
			                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
			                       FILE_ATTRIBUTE_NORMAL, nullptr);
			if (h == INVALID_HANDLE_VALUE)
				continue;  // someone else has it: the next look
			seen[d.cFileName] = now;
			held.emplace_back(h, GetTickCount64() + hold);
		}
		if (f != INVALID_HANDLE_VALUE)
			FindClose(f);
		if (!said) {
			puts("watching");
			fflush(stdout);
		}
		for (auto i = held.begin(); i != held.end();)
			if (GetTickCount64() >= i->second) {
				CloseHandle(i->first);
				i = held.erase(i);
			} else {
				++i;
			}
		Sleep(2);
	}
}
