// A stand-in for a windowed game, for the tests under Wine: shows a window
// named "Stand-in game", writes into the file named by its first argument,
// if any, when it did (GetTickCount64, which every process of the machine
// shares), and ends with status 7 once a file at the path in SWITCHER_QUIT
// exists, or with 9 after two minutes.
#include <cstdio>

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
	WNDCLASSA c = {};
	c.lpfnWndProc = DefWindowProcA;
	c.hInstance = instance;
	c.lpszClassName = "standin";
	if (!RegisterClassA(&c))
		return 1;
	const HWND w = CreateWindowA("standin", "Stand-in game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
	                             320, 200, nullptr, nullptr, instance, nullptr);
	if (!w)
		return 1;
	char quit[MAX_PATH];
	const DWORD n = GetEnvironmentVariableA("SWITCHER_QUIT", quit, MAX_PATH);
	if (!n || n >= MAX_PATH)
		return 1;
	if (__argc > 1) {
		FILE *f = fopen(__argv[1], "w");
		if (!f || fprintf(f, "%llu\n", GetTickCount64()) < 0 || fclose(f) == EOF)
			return 1;
	}
	for (int i = 0; i < 1200; i++) {
		MSG m;
		while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
			DispatchMessageA(&m);
		if (GetFileAttributesA(quit) != INVALID_FILE_ATTRIBUTES)
			return 7;
		Sleep(100);
	}
	return 9;
}
