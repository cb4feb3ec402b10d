// The shell: the design's picture, opened by the CALL line through the
// command interpreter, or under Wine, whose cmd can't, as the shell opens a
// file. Relies on the program that Windows (or Wine's desktop) has for
// JPEG pictures; the shell's libraries are loaded, from the system's folder,
// only then.
#include <cerrno>
#include <cstdlib>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "switcher.h"
#include "system.h"

namespace {

// A function of a system library, as the type F.
template <class F> F Function(const wchar_t *library, const char *name)
{
	const HMODULE m = SystemLibrary(library);
	const FARPROC f = m ? GetProcAddress(m, name) : nullptr;
	return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

// Opens the picture at path as Windows' shell does, or failing that with
// Wine's winebrowser, which hands it to the desktop's own opener: Wine's
// cmd can't CALL a picture, and a fresh Wine has no program for one.
int Open(const std::string &path)
{
	static wchar_t rel[MAX_PATH], full[32768];
	std::wstring quoted;
	SHELLEXECUTEINFOW run = {};
	BOOL done;

	const auto execute = Function<BOOL(WINAPI *)(SHELLEXECUTEINFOW *)>(L"shell32.dll", "ShellExecuteExW");
	const auto begin = Function<HRESULT(WINAPI *)(void *, DWORD)>(L"ole32.dll", "CoInitializeEx");
	const auto end = Function<void(WINAPI *)()>(L"ole32.dll", "CoUninitialize");
	if (!execute || !begin || !end)
		return ENOEXEC;  // no shell to open it with
	if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, rel, MAX_PATH))
		return Errno(GetLastError());
	const DWORD n = GetFullPathNameW(rel, sizeof full / sizeof *full, full, nullptr);
	if (n == 0 || n >= sizeof full / sizeof *full)
		return Errno(GetLastError());
	// The shell wants COM; a COM already set up another way serves too.
	const HRESULT com = begin(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
	run.cbSize = sizeof run;
	run.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
	run.lpVerb = L"open";
	run.lpFile = full;
	run.nShow = SW_SHOWNORMAL;
	done = execute(&run);
	// Wine's shell also reads %NAME% in a path as a variable (Windows'
	// does only when asked), and then finds no such file.
	const DWORD why = done ? 0 : GetLastError();
	const INT_PTR said = reinterpret_cast<INT_PTR>(run.hInstApp);
	if (!done && (why == ERROR_NO_ASSOCIATION || why == ERROR_FILE_NOT_FOUND ||
	              said == SE_ERR_NOASSOC || said == SE_ERR_FNF)) {
		quoted = L"\"" + std::wstring(full) + L"\"";
		run.lpFile = L"winebrowser";
		run.lpParameters = quoted.c_str();
		done = execute(&run);
	}
	if (SUCCEEDED(com))
		end();
	return done ? 0 : ENOEXEC;
}

} // namespace

int Show(const char *line, std::string &bad)
{
	std::string path;
	int rc;

	fflush(stdout);
	if (const int err = Quoted(line, &path, 1, bad))
		return err;
	bad = path;
	if (!Exists(path))
		return ENOENT;
	if (Wine()) {
		// Wine hands the picture to the desktop's opener, and hears
		// nothing of it: with no desktop named it would show nothing and
		// say nothing.
		const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
		if (!(x && *x) && !(wayland && *wayland))
			return NODESKTOP;
		return Open(path);
	}
	if ((rc = Interpret(line)) == -1) {
		bad = "cmd.exe";
		return errno;
	}
	// The picture is there, so the interpreter found nothing to open it.
	return rc == 0 ? 0 : ENOEXEC;
}
