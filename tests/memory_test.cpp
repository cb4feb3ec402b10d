// The menus are states of one loop: a wrong key costs no memory. The real
// program, with its real pauses, gets 1 and then 1,000,000 wrong keys at
// the mode menu; both runs end with the same peak memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// Starts the program on the input, with its output to nowhere.
pid_t Start(int fd)
{
	if (fd == -1)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_WRONLY);
		if (null == -1 || dup2(fd, 0) == -1 || dup2(null, 1) == -1)
			_exit(127);
		execl(SWITCHER, SWITCHER, nullptr);
		_exit(127);
	}
	close(fd);
	return pid;
}

// The program's own peak resident memory in KiB, read from /proc while it
// runs (wait4's figure would count this test's memory too, which the
// child holds until it starts the program); the last reading falls in the
// farewell's pause, after all the work. -1 unless the run ended well.
long Peak(pid_t pid)
{
	long peak = -1;
	int st = 0;
	pid_t r = -1;
	std::string status = "/proc/" + std::to_string(pid) + "/status";
	for (; pid != -1 && (r = waitpid(pid, &st, WNOHANG)) == 0; usleep(50000)) {
		if (FILE *f = fopen(status.c_str(), "r")) {
			char line[256];
			while (fgets(line, sizeof line, f))
				if (sscanf(line, "VmHWM: %ld kB", &peak) == 1)
					break;
			fclose(f);
		}
	}
	return r == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? peak : -1;
}

TEST(Memory, AMillionWrongKeysCostNothing)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the sanitizer's own bookkeeping grows with the work done; "
	                "the plain build is measured";
#endif
	int few = Keys(1), many = Keys(1000000);
	// Both at once: the pauses are 19 s.
	pid_t one = Start(few), lots = Start(many);
	long a = Peak(one), b = Peak(lots);
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	printf("peak memory: %ld KiB after 1 wrong key, %ld KiB after 1,000,000\n", a, b);
	EXPECT_LE(labs(b - a), 256);
}

} // namespace
