#include "tmux.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "game.h"

namespace {

// Runs tmux with args on the pane's server; returns what it printed.
std::string Tmux(const Pane &p, std::vector<std::string> args)
{
	args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-L", p.socket});
	const Spawned t = Spawn(args, {.out = PIPE});
	Check(t.pid != -1, "fork");
	std::string said;
	char buf[4096];
	ssize_t n;
	// tmux's own commands end at once; the server leaves this pipe.
	while ((n = read(t.out, buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
		if (n > 0)
			said.append(buf, n);
	close(t.out);
	const int st = Reap(t.pid, 60);
	if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
		throw std::runtime_error(NOT_READY "tmux " + args[5] + " failed");
	return said;
}

} // namespace

Pane Open(const std::vector<std::string> &argv, const std::string &dir,
          const std::vector<std::string> &env, int cols, int rows)
{
	static int n;
	Pane p;
	p.socket = "switcher-test-" + std::to_string(getpid()) + "-" + std::to_string(++n);
	p.status = Temp() + "/" + p.socket + ".status";
	unlink(p.status.c_str());
	std::vector<std::string> args = {"new-session", "-d", "-x", std::to_string(cols), "-y",
	                                 std::to_string(rows)};
	if (!dir.empty())
		args.insert(args.end(), {"-c", dir});
	for (const auto &e : env)
		args.insert(args.end(), {"-e", e});
	// A shell runs the program, notes its exit status, and keeps the pane
	// with the program's last screen: tmux does not always learn the status
	// itself (it leaves a program built with AddressSanitizer unreaped).
	// Ctrl+C is the program's alone: the shell goes on after it.
	args.insert(args.end(), {"--", "sh", "-c",
	                         "trap : INT; \"$@\"; echo $? > " + p.status + ".new && mv " + p.status +
	                                 ".new " + p.status + "; exec sleep 86400",
	                         "sh"});
	args.insert(args.end(), argv.begin(), argv.end());
	Tmux(p, args);
	return p;
}

void Type(const Pane &p, const std::string &text)
{
	Tmux(p, {"send-keys", "-l", "--", text});
}

void Press(const Pane &p, const std::string &key)
{
	Tmux(p, {"send-keys", key});
}

std::string Screen(const Pane &p)
{
	std::string s = Tmux(p, {"capture-pane", "-p"});
	while (!s.empty() && s.back() == '\n')
		s.pop_back();
	return s;
}

bool Shows(const Pane &p, const std::string &text, double seconds)
{
	for (double end = Clock() + seconds;; usleep(50000)) {
		if (Screen(p).find(text) != std::string::npos)
			return true;
		if (Clock() > end)
			return false;
	}
}

std::string Tty(const Pane &p)
{
	std::string t = Tmux(p, {"display-message", "-p", "#{pane_tty}"});
	return t.substr(0, t.find('\n'));
}

int Status(const Pane &p, double seconds)
{
	for (double end = Clock() + seconds; Clock() < end; usleep(50000)) {
		std::ifstream f(p.status);
		int status;
		if (f >> status)
			return status;
	}
	return -1;
}

Pane::~Pane()
{
	if (socket.empty())
		return;
	try {
		Tmux(*this, {"kill-server"});
	} catch (const std::exception &) {
		// The server ended with its last pane.
	}
	unlink(status.c_str());
}
