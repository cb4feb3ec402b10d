// Programs the tests start, and the waits for them (process.h).
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game.h"

// What the line prints goes to a file of its own, read once the shell has
// ended: a program it leaves behind (a Wine server, Wine's services) may
// hold its output open for good, and a pipe read to its end would wait as
// long.
std::string Shell(const std::string &command, int *status)
{
	std::string said, path = Temp() + "/switcher-said.XXXXXX";
	int st = -1;
	const int fd = mkostemp(path.data(), O_CLOEXEC);
	if (fd != -1) {
		// The file has no name from here on and vanishes when its last descriptor closes, so
		// nothing is left to clean up.
		unlink(path.c_str());
		const pid_t pid = fork();
		if (pid == 0) {
			// The copy on standard output survives exec, while fd itself is closed by it.
			if (dup2(fd, STDOUT_FILENO) == -1)
				_exit(127);
			execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		while (pid > 0 && waitpid(pid, &st, 0) == -1)
			if (errno != EINTR) {
				st = -1;
				break;
			}
		char buf[4096];
		ssize_t n;
		// The shell shares this descriptor's offset, which its output has moved. Reading at
		// explicit positions starts from 0 and does not disturb a program still writing.
		for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
			said.append(buf, static_cast<size_t>(n));
		close(fd);
	}
	// This is the raw wait status: 0 for success, 768 for exit code 3, and -1 if the shell could
	// not be started or waited for.
	if (status)
		*status = st;
	return said;
}

double Clock()
{
	struct timespec ts;
	// The monotonic clock is not set back or forward with the time of day, so only differences
	// between two readings mean anything.
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

::testing::AssertionResult WaitUntil(const std::string &what, double seconds,
                                     const std::function<bool()> &done, double every)
{
	const double end = Clock() + seconds;
	for (;;) {
		// The condition is tested before the time, so it gets one try even with 0 seconds.
		if (done())
			return ::testing::AssertionSuccess();
		if (Clock() >= end)
			return ::testing::AssertionFailure() << what << ": not within " << seconds << " s";
		// The sleep is cut to the time left, so a last try comes at about the deadline: with 0.02
		// s left and every at 0.05, it sleeps 20000 microseconds.
		usleep(static_cast<useconds_t>(std::min(every, std::max(end - Clock(), 0.0)) * 1e6));
	}
}

namespace {

// Closes every descriptor from 3 on but those kept, which it leaves open
// across exec. Needs Linux 5.9 (close_range).
bool Only(std::vector<int> kept)
{
	// The gaps between kept descriptors are closed in rising order. For {7, 5} that closes 3 to 4,
	// then 6, then everything from 8.
	std::sort(kept.begin(), kept.end());
	unsigned from = 3;
	for (int fd : kept) {
		if (fd < 3)
			continue;
		if ((static_cast<unsigned>(fd) > from && close_range(from, fd - 1, 0) == -1) ||
		    fcntl(fd, F_SETFD, 0) == -1)
			return false;
		from = fd + 1;
	}
	return close_range(from, ~0U, 0) == 0;
}

} // namespace

Spawned Spawn(const std::vector<std::string> &argv, const Spawning &how)
{
	Spawned s;
	int in[2] = {-1, -1}, out[2] = {-1, -1};
	if ((how.in == PIPE && pipe2(in, O_CLOEXEC) != 0) || (how.out == PIPE && pipe2(out, O_CLOEXEC) != 0))
		return s;
	s.pid = fork();
	if (s.pid == 0) {
		// The child takes the far ends of the pipes; a negative entry leaves the inherited stream
		// as it is.
		const int given[] = {how.in == PIPE ? in[0] : how.in, how.out == PIPE ? out[1] : how.out, how.err};
		for (int fd = 0; fd < 3; fd++)
			if (given[fd] >= 0 && dup2(given[fd], fd) == -1)
				_exit(127);
		const struct rlimit size = {static_cast<rlim_t>(how.limit), static_cast<rlim_t>(how.limit)};
		sigset_t mask;
		// The order matters: only a session leader can take a controlling terminal, so setsid
		// comes first, and dirfd wins over dir. Ignored and blocked signals outlast exec. With
		// SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
		// program.
		if ((how.session && setsid() == -1) || (how.tty != -1 && ioctl(how.tty, TIOCSCTTY, 0) == -1) ||
		    (!how.dir.empty() && chdir(how.dir.c_str()) == -1) ||
		    (how.dirfd != -1 && fchdir(how.dirfd) == -1) ||
		    (how.ignored && signal(how.ignored, SIG_IGN) == SIG_ERR) ||
		    (how.blocked && (sigemptyset(&mask) == -1 || sigaddset(&mask, how.blocked) == -1 ||
		                     sigprocmask(SIG_BLOCK, &mask, nullptr) == -1)) ||
		    (how.limit && (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &size) == -1)))
			_exit(127);
		// An entry without "=" removes that variable. putenv keeps the pointer it is given, hence
		// the copy.
		for (const std::string &e : how.env)
			if (e.find('=') == std::string::npos)
				unsetenv(e.c_str());
			else
				putenv(strdup(e.c_str()));
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		// This comes after the steps that use tty and dirfd, since it closes them too unless they
		// are kept.
		if (!Only(how.kept))
			_exit(127);
		// The search uses the PATH that env may just have set.
		execvp(args[0], args.data());
		_exit(127);
	}
	// If the parent kept the child's end of out, reading s.out would never reach its end.
	for (int fd : {in[0], out[1]})
		if (fd != -1)
			close(fd);
	s.in = in[1];
	s.out = out[0];
	if (s.pid == -1) {
		for (int fd : {s.in, s.out})
			if (fd != -1)
				close(fd);
		s.in = s.out = -1;
	}
	return s;
}

int Reap(int pid, double seconds)
{
	int st;
	for (const double end = Clock() + seconds; Clock() < end; usleep(10000)) {
		const pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			return st;
		// 0 means still running; an error other than an interruption throws.
		Check(r == 0 || errno == EINTR, "waitpid");
	}
	// Out of time, the program is killed and still waited for, so no zombie remains; -1 tells this
	// from a real status.
	kill(pid, SIGKILL);
	Check(waitpid(pid, &st, 0) == pid, "waitpid");
	return -1;
}

void Kill(int pid)
{
	// kill takes 0 or a negative pid as a group or every process, so the -1 of a failed fork must
	// not get through.
	if (pid > 0 && kill(pid, SIGKILL) == 0)
		(void)waitpid(pid, nullptr, 0);  // gone either way
}

KeptEnvironment::KeptEnvironment(const std::vector<std::string> &names)
{
	for (const std::string &name : names) {
		// The value is copied because a later setenv may overwrite it; null records that the
		// variable was unset, as distinct from empty.
		const char *value = getenv(name.c_str());
		kept.emplace_back(name, value ? strdup(value) : nullptr);
	}
}

KeptEnvironment::~KeptEnvironment()
{
	for (auto &[name, value] : kept) {
		if (value)
			setenv(name.c_str(), value, 1);
		else
			unsetenv(name.c_str());
		// setenv made its own copy, and free accepts null.
		free(const_cast<char *>(value));
	}
}
