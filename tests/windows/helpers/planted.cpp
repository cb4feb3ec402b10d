// A DLL that a web page may drop in a Downloads folder beside the switcher,
// named for a system library (shcore.dll, version.dll): once loaded into a
// process it writes "loaded" into the file that SWITCHER_PLANTED names.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
	char mark[MAX_PATH];
	const DWORD n = GetEnvironmentVariableA("SWITCHER_PLANTED", mark, sizeof mark);
	if (reason == DLL_PROCESS_ATTACH && n > 0 && n < sizeof mark) {
		HANDLE f = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
		DWORD written;
		if (f != INVALID_HANDLE_VALUE) {
			WriteFile(f, "loaded", 6, &written, nullptr);
			CloseHandle(f);
		}
	}
	return TRUE;
}
