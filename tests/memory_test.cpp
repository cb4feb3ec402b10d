// The menus are states of one loop: a wrong key costs no memory. The real
// program, with its real pauses, gets 1 and then 1,000,000 wrong keys at
// the mode menu; both runs end with the same peak memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"

namespace {

// A file of input: English, the wrong keys at the mode menu, then quit.
// Written in small pieces: the test's own memory counts in a child's peak
// until the child starts the program, so it must not grow with the keys.
int Keys(int wrong)
{
	char name[] = "/tmp/switcher-keys.XXXXXX";
	int fd = mkstemp(name);
	if (fd == -1 || unlink(name) == -1 || write(fd, "1\n", 2) != 2)
		return -1;
	char chunk[1 << 14];
	for (size_t i = 0; i < sizeof chunk; i += 2)
		memcpy(chunk + i, "k\n", 2);
	for (long left = 2L * wrong, n; left > 0; left -= n) {
		n = left < static_cast<long>(sizeof chunk) ? left : sizeof chunk;
		if (write(fd, chunk, n) != n)
			return -1;
	}
	if (write(fd, "q\ny\n", 4) != 4 || lseek(fd, 0, SEEK_SET) != 0)
		return -1;
	return fd;
}

// A run of the program on the input, its output in a file of its own.
struct Program {
	pid_t pid = -1;
	int out = -1;
	long peak = -1;  // KiB, read in the farewell's pause
	int status = -1;
};

Program Start(int fd)
{
	Program r;
	char name[] = "/tmp/switcher-output.XXXXXX";
	r.out = mkstemp(name);
	if (fd == -1 || r.out == -1 || unlink(name) == -1)
		return r;
	r.pid = Spawn({SWITCHER}, {.in = fd, .out = r.out}).pid;
	close(fd);
	return r;
}

// The state letter of a process, as /proc shows it ('Z' once it has ended
// and waits to be reaped); 0 if there is none.
char State(pid_t pid)
{
	const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
	const size_t paren = stat.rfind(')');
	return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// The peak resident memory in KiB of the running process pid, or -1.
long HighWater(pid_t pid)
{
	long peak = -1;
	const std::string status = Slurp("/proc/" + std::to_string(pid) + "/status");
	const size_t at = status.find("VmHWM:");
	if (at != std::string::npos)
		sscanf(status.c_str() + at, "VmHWM: %ld kB", &peak);
	return peak;
}

// Whether the run's output ends with the farewell, which it prints before
// its last pause of 2 s, all its work done.
bool Farewell(const Program &r)
{
	const std::string bye = "Programmed by Quillmoor\n";
	struct stat st;
	char tail[32];
	return fstat(r.out, &st) == 0 && st.st_size >= static_cast<off_t>(bye.size()) &&
	       pread(r.out, tail, bye.size(), st.st_size - bye.size()) == static_cast<ssize_t>(bye.size()) &&
	       std::string(tail, bye.size()) == bye;
}

// One look at a run: the program's own peak resident memory, read from
// /proc in the farewell's pause while it still runs (wait4's figure would
// count this test's memory too, which the child holds until it starts the
// program), and its status once it has ended.
void Watch(Program &r)
{
	if (r.status != -1)
		return;
	if (r.peak == -1 && Farewell(r)) {
		const long peak = HighWater(r.pid);
		if (peak > 0 && State(r.pid) != 'Z' && State(r.pid) != 0)
			r.peak = peak;
	}
	int st;
	if (waitpid(r.pid, &st, WNOHANG) == r.pid)
		r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(Memory, AMillionWrongKeysCostNothing)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the sanitizer's own bookkeeping grows with the work done; "
	                "the plain build is measured";
#endif
	// Both at once: the pauses are 19 s.
	Program few = Start(Keys(1)), many = Start(Keys(1000000));
	ASSERT_NE(few.pid, -1) << NOT_READY;
	ASSERT_NE(many.pid, -1) << NOT_READY;
	for (const double end = Clock() + 120; (few.status == -1 || many.status == -1) && Clock() < end;
	     usleep(20000)) {
		Watch(few);
		Watch(many);
	}
	for (Program *r : {&few, &many}) {
		EXPECT_EQ(r->status, 0) << "the run did not end well within 120 s";
		ASSERT_GT(r->peak, 0) << "no reading of the peak in the farewell's pause";
	}
	printf("peak memory: %ld KiB after 1 wrong key, %ld KiB after 1,000,000\n", few.peak, many.peak);
	EXPECT_LE(labs(many.peak - few.peak), 256);
}

} // namespace
