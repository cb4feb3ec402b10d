#include "run.h"
#include "game.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

Outcome Switch(const std::string &input, const std::vector<std::string> &extra,
               const std::string &dir, long limit, const std::vector<std::string> &wrapper,
               double seconds)
{
	const char *runner = getenv("SWITCHER_RUNNER");

	// One start of the program, and what it said.
	auto Once = [&] {
		// Input comes from a file, so that a long one can't block the writer.
		std::string name = Temp() + "/switcher-input.XXXXXX";
		int in = mkstemp(name.data());
		Check(in != -1, "mkstemp");
		unlink(name.c_str());
		Check(write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write");
		Check(lseek(in, 0, SEEK_SET) == 0, "lseek");

		// Output goes to a file too, read once the program has ended: what it
		// starts may outlive it (Wine's own processes, a picture viewer) and
		// would hold a pipe open.
		std::string outname = Temp() + "/switcher-output.XXXXXX";
		int out = mkstemp(outname.data());
		Check(out != -1, "mkstemp");
		unlink(outname.c_str());

		// The program: the last SWITCHER_PROGRAM of the extra pairs, or the
		// environment's.
		const char *given = getenv("SWITCHER_PROGRAM");
		std::string program = given ? given : "";
		for (const auto &e : extra)
			if (e.rfind("SWITCHER_PROGRAM=", 0) == 0)
				program = e.substr(e.find('=') + 1);
		if (program.empty())
			throw std::runtime_error(NOT_READY "SWITCHER_PROGRAM is not set");
		std::vector<std::string> argv = wrapper;
		if (runner)
			argv.push_back(runner);
		argv.push_back(program);
		const int pid = Spawn(argv, {.env = extra, .dir = dir, .in = in, .out = out, .limit = limit}).pid;
		Check(pid != -1, "fork");
		close(in);

		// A run that does not end is a failure of its own, said here: it is
		// ended, and the test goes on to what it left.
		Outcome o{};
		int st;
		pid_t r;
		for (const double end = Clock() + seconds; (r = waitpid(pid, &st, WNOHANG)) == 0; usleep(10000))
			if (Clock() > end) {
				ADD_FAILURE() << "the program did not end within " << seconds << " s: killed";
				kill(pid, SIGKILL);
				r = waitpid(pid, &st, 0);
				break;
			}
		Check(r == pid, "waitpid");
		o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		char buf[4096];
		ssize_t n;
		Check(lseek(out, 0, SEEK_SET) == 0, "lseek");
		while ((n = read(out, buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
			if (n > 0)
				o.out.append(buf, n);
		close(out);
		return o;
	};
	Outcome o = Once();
	// Wine may turn a program away before it runs, as its server ends
	// ("wine client error ... Connection reset by peer"): no word said,
	// nothing done, and a failure. Such a start is tried again, twice at
	// most, and said.
	for (int again = 0; runner && o.out.empty() && o.status != 0 && o.status < 128 && again < 2;
	     again++) {
		fprintf(stderr, "%s said nothing and ended with %d: started again\n", runner, o.status);
		o = Once();
	}
	return o;
}

std::string Lines(const std::string &text)
{
	if (!getenv("SWITCHER_CRLF"))
		return text;
	std::string s;
	for (char ch : text) {
		if (ch == '\n')
			s += '\r';
		s += ch;
	}
	return s;
}
