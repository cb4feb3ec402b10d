// The command interpreter under Wine (interpreter.cpp): the system's own
// cmd.exe with AutoRun off, and a COPY that ends with its run.
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// The switcher alone ended while COPY writes (a crash, or End task on
// Task Manager's Details tab), and a next switch started at once: COPY
// ends with its run, and never writes on under what the next run settles.
// The design is large and sparse, so that COPY would write on for minutes.
TEST(Wine, ACopyEndsWithItsRun)
{
	TempGame g(true);
	Outcome killed;
	ASSERT_NO_FATAL_FAILURE(KillMidCopy(g.root, true, killed));
	// The texture grows no more: the same size for 2 s.
	long long was = -1;
	double since = Clock();
	const auto still = WaitUntil("COPY ends with its run: Screen.ptx the same size for 2 s", 20, [&] {
		const long long size = Size(g.root + screen);
		if (size != was)
			was = size, since = Clock();
		return Clock() - since >= 2;
	}, 0.05);
	if (!still)
		KillCopies(g.root + screen);
	ASSERT_TRUE(still);
	const Outcome o = Switch("1\n2\n3\nn\n", {}, g.root + "/Switcher");
	// Quiet: the same names and sizes for 2 s.
	std::vector<std::pair<string, long long>> seen, now;
	since = Clock();
	const auto quiet = WaitUntil("the Textures folder quiet for 2 s after the run", 60, [&] {
		now.clear();
		for (const string &f : Files(g.root + textures))
			now.emplace_back(f, Size(g.root + textures + "/" + f));
		if (now != seen)
			seen = now, since = Clock();
		return Clock() - since >= 2;
	});
	EXPECT_TRUE(quiet);
	if (!quiet)
		KillCopies(g.root + textures);
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "Design changed successfully!")) << o.out;
	EXPECT_EQ(Slurp(g.root + screen), "texture V");
	EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
}

// Every command line goes to the system's own cmd.exe, with the player's
// AutoRun off (/D): never to what COMSPEC names, nor a cmd.exe beside the
// switcher.
TEST(Wine, TheSystemsInterpreterWithoutAutoRun)
{
	TempGame g(true);
	const string folder = g.root + "/Switcher";
	ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_HOLD")) + "' '" + folder + "/cmd.exe' && cp '" +
	                  getenv("SWITCHER_HOLD") + "' '" + g.root + "/comspec.exe'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	// The language fallback waits for a key (PAUSE), the screens clear (CLS),
	// the design is copied (COPY).
	const string trace = Traced(folder, "3\n2\n3\nn\n", "+process", {"COMSPEC=" + Windows(g.root + "/comspec.exe")});
	EXPECT_TRUE(Has(Slurp(folder + "/output"), "Design changed successfully!")) << Slurp(folder + "/output");
	int lines = 0;
	std::istringstream trace_lines(trace);
	for (string line; std::getline(trace_lines, line);) {
		if (!Has(line, "NtCreateUserProcess") || !Has(line, "cmdline"))
			continue;
		EXPECT_FALSE(Has(line, "comspec.exe") || Has(line, "Switcher\\\\cmd.exe")) << line;
		if (Has(line, "cmd.exe")) {
			lines++;
			EXPECT_TRUE(Has(line, "image L\"C:\\\\windows\\\\system32\\\\cmd.exe\"")) << line;
			EXPECT_TRUE(Has(line, "\\\" /D /C ")) << line;
		}
	}
	EXPECT_GE(lines, 3) << NOT_READY "no trace of the interpreter:\n" << trace;
}

} // namespace
