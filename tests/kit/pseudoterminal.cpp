/*
 * Runs a program on a pseudo-terminal whose two ends this process keeps in a Term. Start forks the
 * program onto the slave; Await and Finish pull its output from the master through Drain, which
 * gathers it in seen. Finish reaps the program and closes both ends, so it comes last.
 */
#include "pseudoterminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "game.h"

namespace {

// Reads what arrives within ms: how much, or -1 once no one else holds the
// terminal open.
ssize_t Drain(Term &t, int ms)
{
	struct pollfd p = {t.master, POLLIN, 0};
	if (poll(&p, 1, ms) <= 0)
		return 0;
	char buf[4096];
	ssize_t n = read(t.master, buf, sizeof buf);
	if (n <= 0)
		return -1;
	t.seen.append(buf, n);
	return n;
}

} // namespace

Term Start(const std::vector<std::string> &argv, const std::string &dir,
           const std::vector<std::string> &env)
{
	Term t;
	struct winsize ws = {24, 80, 0, 0};
	Check(openpty(&t.master, &t.slave, nullptr, nullptr, &ws) == 0, "openpty");
	t.pid = fork();
	Check(t.pid != -1, "fork");
	if (t.pid == 0) {
		// Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
		// this comes first.
		setsid();
		if (ioctl(t.slave, TIOCSCTTY, 0) == -1 || dup2(t.slave, 0) == -1 ||
		    dup2(t.slave, 1) == -1 || dup2(t.slave, 2) == -1 ||
		    (!dir.empty() && chdir(dir.c_str()) == -1))
			_exit(127);
		close(t.master);
		close(t.slave);
		// putenv keeps the pointer itself, hence the copy.
		for (const auto &e : env)
			putenv(strdup(e.c_str()));
		std::vector<char *> args;
		for (const auto &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execvp(args[0], args.data());
		_exit(127);
	}
	return t;
}

size_t Await(Term &t, const std::string &text, double seconds, size_t from)
{
	double end = Clock() + seconds;
	for (;;) {
		size_t at = t.seen.find(text, from);
		if (at != std::string::npos)
			return at + text.size();
		// The search comes before the deadline, so text already in seen is found even with seconds
		// at 0. A hit on "ok" at 10 returns 12, fit as from for the next call.
		if (Clock() > end || Drain(t, 50) < 0)
			return 0;
	}
}

void Type(Term &t, const std::string &keys)
{
	Check(write(t.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()),
	      "write");
}

int Finish(Term &t, double seconds)
{
	int st;
	pid_t r;
	const double end = Clock() + seconds;
	// The slave stays open here, so the end shows in waitpid, not on the master.
	while ((r = waitpid(t.pid, &st, WNOHANG)) == 0) {
		if (Clock() > end) {
			kill(t.pid, SIGKILL);
			t.seen += "\n[did not end within " + std::to_string(seconds) + " s: killed]";
			r = waitpid(t.pid, &st, 0);
			break;
		}
		// Reading while waiting keeps a program with much to say from blocking on a full terminal.
		Drain(t, 50);
	}
	Check(r == t.pid, "waitpid");
	// Takes what was still buffered when the program ended.
	while (Drain(t, 0) > 0)
		;
	// Needs the slave, so it precedes the closes.
	t.mode = Mode(t);
	close(t.master);
	close(t.slave);
	// A program killed by SIGKILL (9) gives 137.
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

unsigned Mode(const Term &t)
{
	struct termios tio;
	Check(tcgetattr(t.slave, &tio) == 0, "tcgetattr");
	return tio.c_lflag;
}

unsigned Mode(const std::string &tty)
{
	struct termios tio = {};
	// O_NOCTTY keeps the terminal from becoming this process's controlling one.
	const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
	Check(fd != -1 && tcgetattr(fd, &tio) == 0, "tcgetattr");
	close(fd);
	return tio.c_lflag;
}

::testing::AssertionResult Waiting(const Term &t)
{
	// Either flag still set keeps the wait going.
	return WaitUntil("the key wait's mode: line mode and echo off", 5,
	                 [&] { return !(Mode(t) & (ICANON | ECHO)); }, 0.02);
}

::testing::AssertionResult Waiting(const std::string &tty)
{
	return WaitUntil("the key wait's mode on " + tty + ": line mode and echo off", 5,
	                 [&] { return !(Mode(tty) & (ICANON | ECHO)); }, 0.02);
}
