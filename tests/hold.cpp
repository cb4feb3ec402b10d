// Holds a file open, sharing it with no one, as the game holds its
// textures while it runs: says "held" once it has it, and lets go when
// its input ends.
#include <cstdio>

#include <windows.h>

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	HANDLE h = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		printf("error %lu\n", GetLastError());
		return 1;
	}
	printf("held\n");
	fflush(stdout);
	while (getchar() != EOF)
		;
	CloseHandle(h);
	return 0;
}
