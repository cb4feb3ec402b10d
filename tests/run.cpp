#include "run.h"
#include "game.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

Outcome Switch(const std::string &input, const std::vector<std::string> &extra,
               const std::string &dir, long limit, const std::vector<std::string> &wrapper,
               double seconds)
{
	const char *runner = getenv("SWITCHER_RUNNER");

	// Input comes from a file, so that a long one can't block the writer.
	char name[] = "/tmp/switcher-input.XXXXXX";
	int in = mkstemp(name);
	Check(in != -1, "mkstemp");
	unlink(name);
	Check(write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write");
	Check(lseek(in, 0, SEEK_SET) == 0, "lseek");

	// Output goes to a file too, read once the program has ended: what it
	// starts may outlive it (Wine's own processes, a picture viewer) and
	// would hold a pipe open.
	char outname[] = "/tmp/switcher-output.XXXXXX";
	int out = mkstemp(outname);
	Check(out != -1, "mkstemp");
	unlink(outname);

	// The environment's own pairs, then the extra ones: a pair takes the
	// place of one of its name before it.
	std::vector<std::string> env;
	auto Add = [&env](const std::string &pair) {
		const size_t name = pair.find('=') + 1;
		for (auto &e : env)
			if (e.compare(0, name, pair, 0, name) == 0) {
				e = pair;
				return;
			}
		env.push_back(pair);
	};
	for (char **e = environ; *e; e++)
		Add(*e);
	for (const auto &x : extra)
		Add(x);
	std::string prog;
	for (const auto &e : env)
		if (e.rfind("SWITCHER_PROGRAM=", 0) == 0)
			prog = e.substr(e.find('=') + 1);
	if (prog.empty())
		throw std::runtime_error(NOT_READY "SWITCHER_PROGRAM is not set");
	std::vector<char *> envp;
	for (auto &e : env)
		envp.push_back(&e[0]);
	envp.push_back(nullptr);

	std::string run = runner ? runner : "";
	std::vector<std::string> wrap = wrapper;
	std::vector<char *> argv;
	for (auto &w : wrap)
		argv.push_back(&w[0]);
	if (runner)
		argv.push_back(&run[0]);
	argv.push_back(&prog[0]);
	argv.push_back(nullptr);

	// fork, not posix_spawn: the child may need a folder of its own.
	pid_t pid = fork();
	Check(pid != -1, "fork");
	if (pid == 0) {
		struct rlimit fsize = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
		if (dup2(in, 0) == -1 || dup2(out, 1) == -1 ||
		    (!dir.empty() && chdir(dir.c_str()) == -1) ||
		    (limit && (signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
		               setrlimit(RLIMIT_FSIZE, &fsize) == -1)))
			_exit(127);
		close(in);
		close(out);
		execvpe(argv[0], argv.data(), envp.data());
		_exit(127);
	}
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
