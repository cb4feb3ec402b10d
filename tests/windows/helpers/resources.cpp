// Reads back what Windows shows of a program: the version information
// under Properties, the manifest, and the sizes of the icon in its first
// icon group, one "name=value" line each.
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	const char *exe = argv[1];

	DWORD ignored, size = GetFileVersionInfoSizeA(exe, &ignored);
	std::vector<char> info(size);
	if (!size || !GetFileVersionInfoA(exe, 0, size, info.data()))
		return 1;
	for (const char *name : {"ProductName", "FileDescription", "FileVersion", "ProductVersion",
	                         "LegalCopyright", "CompanyName", "OriginalFilename"}) {
		char *value;
		UINT n;
		std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
		if (VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void **>(&value), &n))
			printf("%s=%s\n", name, value);
	}
	VS_FIXEDFILEINFO *fixed;
	UINT n;
	if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &n))
		printf("fixed=%d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
		       LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
		       LOWORD(fixed->dwFileVersionLS));

	HMODULE m = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
	if (!m)
		return 1;
	if (HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
		const char *text = static_cast<const char *>(LockResource(LoadResource(m, r)));
		printf("manifest=%.*s\n", static_cast<int>(SizeofResource(m, r)), text);
	}
	// The icon group: a header of three words, then 14 bytes an icon,
	// the first byte its width (0 for 256).
	if (HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14))) {
		const unsigned char *dir = static_cast<const unsigned char *>(LockResource(LoadResource(m, r)));
		printf("icon=");
		for (int i = 0; i < (dir[4] | dir[5] << 8); i++)
			printf("%s%d", i ? " " : "", dir[6 + 14 * i] ? dir[6 + 14 * i] : 256);
		printf("\n");
	}
	return 0;
}
