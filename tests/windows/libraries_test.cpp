// The libraries and the exe as Windows presents it (libraries.cpp,
// cmake/load-config): no DLL beside it is ever loaded, and its resources
// and load configuration.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// A DLL that a web page dropped in a Downloads folder, named for a library
// of the system, lies beside the switcher, where Wine would be told to take
// a DLL of the program's own first: it is never loaded, at the start nor
// when the picture is shown. (The program's own imports, kernel32 and
// msvcrt, Windows takes from its folder alone, as known DLLs and by the
// program's load configuration, Resources; Wine reads no load
// configuration, and takes them from beside the program only where told
// to prefer a native msvcrt, which this test does not.)
TEST(Wine, NoDllBesideIt)
{
	TempGame g(true);
	const string folder = g.root + "/Switcher", mark = g.root + "/loaded";
	const std::vector<string> preferred = {"shcore", "version", "shell32", "ole32"};
	for (const char *dll : {"shcore", "version", "shell32", "ole32", "msvcrt"})
		ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_DLL")) + "' '" + folder + "/" + dll + ".dll'")
		                         .c_str()),
		          0)
			<< NOT_READY;
	string overrides = "WINEDLLOVERRIDES=mscoree,mshtml=;";
	for (const string &dll : preferred)
		overrides += dll + (&dll == &preferred.back() ? "=n,b" : ",");
	// A display named, so that the picture is handed to the shell.
	const string trace = Traced(folder, "1\n2\n3\ny\n", "+loaddll",
	                            {overrides, "SWITCHER_PLANTED=" + Windows(mark), "DISPLAY=:9999"});
	EXPECT_TRUE(Has(Slurp(folder + "/output"), "Design changed successfully!")) << Slurp(folder + "/output");
	EXPECT_TRUE(Has(trace, "screen-switcher.exe\" at")) << NOT_READY "no trace of the loader:\n" << trace;
	std::istringstream lines(trace);
	for (string line; std::getline(lines, line);)
		if (Has(line, "Loaded L\"Z:") && Has(line, ": native") && !Has(line, "screen-switcher.exe"))
			ADD_FAILURE() << "a DLL loaded from beside it: " << line;
	EXPECT_EQ(Slurp(mark), "") << "a planted DLL ran";
}

// The exe as Windows presents it: the version information that Explorer
// shows under Properties, a manifest that keeps it from being elevated or
// virtualized and names Windows 7 to 11, an icon at the usual sizes, and
// no time stamp in its header, which would make every build differ.
TEST(Wine, Resources)
{
	const string exe = getenv("SWITCHER_PROGRAM");
	const string command = string(getenv("SWITCHER_RUNNER")) + " " + getenv("SWITCHER_RESOURCES") +
	                       " " + exe;
	int st;
	string said = Shell(command, &st);
	EXPECT_EQ(st, 0) << said;
	said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
	// The version and the copyright the build was given (CMakeLists.txt,
	// LICENSE), as Explorer shows them.
	for (const string &line : {
		     string("ProductName=screen-switcher\n"),
		     string("FileDescription=Screen design switcher for the ZK7 Ostrivane\n"),
		     string("FileVersion=" VERSION "\n"),
		     string("ProductVersion=" VERSION "\n"),
		     string("fixed=" VERSION ".0\n"),
		     string("LegalCopyright=" COPYRIGHT "\n"),
		     string("OriginalFilename=screen-switcher.exe\n"),
		     string("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
		     string("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"),  // 7
		     string("<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"),  // 8
		     string("<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"),  // 8.1
		     string("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),  // 10, 11
		     string("version=\"" VERSION ".0\""),
		     string("icon=256 48 32 16\n"),
	     })
		EXPECT_TRUE(Has(said, line)) << line << " is not in:\n" << said;

	const string pe = Slurp(exe);
	ASSERT_GT(pe.size(), 0x40u);
	auto Number = [&pe](size_t at, int bytes) {
		unsigned long long n = 0;
		for (int i = bytes - 1; i >= 0 && at + i < pe.size(); i--)
			n = n << 8 | static_cast<unsigned char>(pe[at + i]);
		return n;
	};
	const size_t header = Number(0x3c, 4);
	ASSERT_EQ(pe.compare(header, 4, string("PE\0\0", 4)), 0);
	EXPECT_EQ(pe.compare(header + 8, 4, string(4, '\0')), 0) << "a time stamp in the PE header";
	// Its load configuration: the loader takes the program's own imports
	// from the system's folder alone (DependentLoadFlags, 0x800).
	const size_t optional = header + 24, sections = optional + Number(header + 20, 2);
	const unsigned long long config = Number(optional + 112 + 10 * 8, 4);
	ASSERT_NE(config, 0u) << "no load configuration";
	size_t at = 0;
	for (size_t i = 0; i < Number(header + 6, 2); i++) {
		const size_t section = sections + 40 * i;
		const unsigned long long start = Number(section + 12, 4), size = Number(section + 8, 4);
		if (config >= start && config < start + size)
			at = Number(section + 20, 4) + (config - start);
	}
	ASSERT_NE(at, 0u) << "the load configuration lies in no section";
	EXPECT_EQ(Number(at + 0x4e, 2), 0x800u) << "imports may come from beside the program";
}

} // namespace
