// The libraries the switcher loads: only the system's own, from its folder
// (System32), never a DLL of that name that lies beside the switcher or in
// the folder it runs in, as any file a web page dropped lies in a Downloads
// folder. The exe's own imports are searched for there alone (its load
// configuration, below), later loads too (SetDefaultDllDirectories), and
// the shell's libraries are loaded only when a picture is to be shown.
#include <string>

#include <windows.h>

#include "system.h"

namespace {

// Where libraries are searched for: the system's folder alone.
const DWORD systemOnly = LOAD_LIBRARY_SEARCH_SYSTEM32;

// The load configuration that the loader reads before any code runs: for
// the imports of the exe itself, System32 alone (DependentLoadFlags, the
// word after CSDVersion, which this header still calls Reserved1; Windows
// 10 and later read it).
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 LoadConfig()
{
	IMAGE_LOAD_CONFIG_DIRECTORY64 c = {};
	c.Size = sizeof c;
	c.Reserved1 = static_cast<WORD>(systemOnly);
	return c;
}

// A function of kernel32 that Windows 7 lacks without its update
// KB2533623; nullptr there.
template <class Function> Function Kernel(const char *name)
{
	const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
	const FARPROC f = kernel ? GetProcAddress(kernel, name) : nullptr;
	return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(f));
}

} // namespace

// The linker points the image at it by its name; it is whole before the
// program starts.
extern "C" constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = LoadConfig();

void SystemLibrariesOnly()
{
	using Directories = BOOL(WINAPI *)(DWORD);
	const Directories set = Kernel<Directories>("SetDefaultDllDirectories");
	// Without it, at least the folder the switcher runs in is searched no
	// more. (The result says only that an argument was wrong.)
	if (!set || !set(systemOnly))
		(void)SetDllDirectoryW(L"");
}

HMODULE SystemLibrary(const wchar_t *name)
{
	HMODULE m = LoadLibraryExW(name, nullptr, systemOnly);
	if (m || GetLastError() != ERROR_INVALID_PARAMETER)
		return m;
	// Windows 7 without the update knows no such flag: the library by its
	// full path, its own imports searched for from its folder.
	wchar_t path[MAX_PATH];
	const UINT n = GetSystemDirectoryW(path, MAX_PATH);
	const std::wstring file = std::wstring(path, n < MAX_PATH ? n : 0) + L"\\" + name;
	return n == 0 || n >= MAX_PATH ? nullptr
	                               : LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
