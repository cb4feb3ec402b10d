// The order of the flush and the delete under Wine (copy.cpp), traced:
// the new texture is on the disk before the old one goes.
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// When the calls of a trace (strace -f -ttt) whose line names text began.
// A call that strace split in two, "<unfinished ...>" and "<... resumed>",
// as another process's call came in between, is joined first.
std::vector<double> Times(const string &trace, const string &text)
{
	const string unfinished = " <unfinished ...>", resumed = " resumed>";
	std::vector<double> at;
	std::map<string, string> begun;  // by process: the first half of its split call
	std::istringstream lines(Slurp(trace));
	for (string line; std::getline(lines, line);) {
		const string pid = line.substr(0, line.find(' '));
		if (EndsWith(line, unfinished)) {
			begun[pid] = line.substr(0, line.size() - unfinished.size());
			continue;
		}
		const size_t rest = line.find(resumed);
		if (rest != string::npos && begun.count(pid)) {
			line = begun[pid] + line.substr(rest + resumed.size());
			begun.erase(pid);
		}
		if (Has(line, text))
			at.push_back(atof(line.c_str() + line.find(' ') + 1));
	}
	return at;
}

// The pid of the wineserver of $WINEPREFIX: it works in a folder named for
// the prefix's device and inode. -1 if none runs.
pid_t Wineserver()
{
	const char *prefix = getenv("WINEPREFIX");
	struct stat st;
	if (!prefix || stat(prefix, &st) != 0)
		return -1;
	char name[64];
	snprintf(name, sizeof name, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
	         static_cast<unsigned long long>(st.st_ino));
	for (const string &p : Files("/proc")) {
		const string comm = Slurp("/proc/" + p + "/comm");
		char cwd[4096];
		const ssize_t n = readlink(("/proc/" + p + "/cwd").c_str(), cwd, sizeof cwd - 1);
		if (comm.rfind("wineserver", 0) == 0 && n > 0 && EndsWith(string(cwd, n), name))
			return atoi(p.c_str());
	}
	return -1;
}

// Traced with strace, the run's own process and its wineserver on one
// clock: COPY's new Screen.ptx is flushed (fsync in the run's process)
// before the old texture set aside is deleted (unlink, by the wineserver).
// Without that order a power cut could leave neither texture.
TEST(Wine, FlushesBeforeTheOldGoes)
{
	if (system("command -v strace >/dev/null") != 0)
		GTEST_SKIP() << "skipped here: needs strace (scripts/setup installs it)";
	TempGame g(true);
	const string traces = g.root + "/Autos";  // beside the car, not in its Textures
	const Spawned run = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_PROGRAM")},
	                          {.dir = g.root + "/Switcher", .in = PIPE, .out = PIPE});
	ASSERT_NE(run.pid, -1) << NOT_READY;
	// It waits at the first prompt, its wineserver running, while the
	// tracing begins.
	string seen;
	char buf[256];
	struct pollfd ready = {run.out, POLLIN, 0};
	for (ssize_t n; !Has(seen, "INPUT: ") && poll(&ready, 1, 60000) == 1 &&
	                (n = read(run.out, buf, sizeof buf)) > 0;)
		seen.append(buf, n);
	ASSERT_TRUE(Has(seen, "INPUT: ")) << "no first prompt within 60 s:\n" << seen;
	const pid_t server = Wineserver();
	ASSERT_NE(server, -1) << "no wineserver for " << getenv("WINEPREFIX");
	std::vector<pid_t> tracers;
	for (const auto &[pid, file] : {std::pair{run.pid, "run"}, std::pair{server, "server"}}) {
		const pid_t t = Spawn({"strace", "-f", "-ttt", "-y", "-e",
		                       "trace=fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2", "-o",
		                       traces + "/" + file + ".trace", "-p", std::to_string(pid)}).pid;
		ASSERT_NE(t, -1) << NOT_READY;
		tracers.push_back(t);
		const string status = "/proc/" + std::to_string(pid) + "/status";
		ASSERT_TRUE(WaitUntil(string("strace attaches to the ") + file, 30,
		                      [&] { return Has(Slurp(status), "TracerPid:\t" + std::to_string(t)); }, 0.01))
			<< NOT_READY;
	}
	const string answers = "1\n2\n2\nn\n";
	ASSERT_EQ(write(run.in, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
	close(run.in);
	const int st = Reap(run.pid, 300);
	EXPECT_NE(st, -1) << "the run did not end within 300 s";
	// Wine's own processes may hold the pipe open after the run: what is
	// there, and no more.
	fcntl(run.out, F_SETFL, O_NONBLOCK);
	for (ssize_t n; (n = read(run.out, buf, sizeof buf)) > 0;)
		seen.append(buf, n);
	close(run.out);
	for (pid_t t : tracers) {
		kill(t, SIGINT);  // detaches
		Reap(t, 30);
	}
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << seen;
	EXPECT_TRUE(Has(seen, "Design changed successfully!")) << seen;
	EXPECT_EQ(Slurp(g.root + screen), "texture IV");

	const string texture = g.root + screen;
	std::vector<double> flushed = Times(traces + "/run.trace", texture + ">) = 0");
	std::vector<double> gone = Times(traces + "/server.trace", "unlink(\"" + texture + ".screen-switcher-old\") = 0");
	ASSERT_FALSE(flushed.empty()) << "Screen.ptx was never flushed:\n" << Slurp(traces + "/run.trace");
	ASSERT_EQ(gone.size(), 1u) << Slurp(traces + "/server.trace");
	EXPECT_LT(flushed.back(), gone[0]) << "the old texture went before the new one was on the disk";
}

} // namespace
