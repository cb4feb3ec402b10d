// Holds a file open, as the game holds its textures while it runs:
//   hold PATH [read] [MS]
// sharing it with no one, or only reading with "read"; says "held" once it
// has it, and lets go when its input ends, or after MS milliseconds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

int main(int argc, char **argv)
{
	DWORD share = 0, ms = INFINITE;
	for (int i = 2; i < argc; i++)
		if (std::string(argv[i]) == "read")
			share = FILE_SHARE_READ;
		else
			ms = strtoul(argv[i], nullptr, 10);
	if (argc < 2)
		return 2;
	HANDLE h = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		printf("error %lu\n", GetLastError());
		return 1;
	}
	printf("held\n");
	fflush(stdout);
	if (ms != INFINITE)
		Sleep(ms);
	else
		while (getchar() != EOF)
			;
	CloseHandle(h);
	return 0;
}
