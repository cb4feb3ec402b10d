/*
 * Drives each pane through the tmux command line: every operation runs one tmux client to its end
 * and takes back what it printed, or throws. Open starts a server and puts the program in its
 * pane, Type and Press feed it keys, the reading functions fetch the screen, terminal or status,
 * and Close ends the server. They share the socket name held in the Pane, so Open comes first, and
 * Close empties the name.
 */
#include "tmux.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace {

double Clock()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs tmux with args on the pane's server; returns what it printed.
std::string Tmux(const Pane &p, std::vector<std::string> args)
{
	// Five words go in front of the caller's, so args[5] in the error below is the tmux command
	// itself.
	args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-L", p.socket});
	int out[2];
	if (pipe(out) == -1)
		throw std::runtime_error(std::string("pipe: ") + strerror(errno));
	pid_t pid = fork();
	if (pid == -1)
		throw std::runtime_error(std::string("fork: ") + strerror(errno));
	if (pid == 0) {
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		std::vector<char *> argv;
		for (auto &a : args)
			argv.push_back(&a[0]);
		argv.push_back(nullptr);
		execvp("tmux", argv.data());
		_exit(127);
	}
	// Without this the parent would hold a writer itself and the read below would not end.
	close(out[1]);
	std::string said;
	char buf[4096];
	ssize_t n;
	// The pipe is emptied before the wait: a client blocked on a full pipe would not exit.
	while ((n = read(out[0], buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
		if (n > 0)
			said.append(buf, n);
	close(out[0]);
	int st;
	while (waitpid(pid, &st, 0) == -1 && errno == EINTR)
		;
	if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
		throw std::runtime_error("tmux " + args[5] + " failed");
	return said;
}

} // namespace

Pane Open(const std::vector<std::string> &argv, const std::string &dir,
          const std::vector<std::string> &env, int cols, int rows)
{
	static int n;
	Pane p{"switcher-test-" + std::to_string(getpid()) + "-" + std::to_string(++n)};
	// The pane is kept once its program ends, to read its status: it is
	// made with a stand-in, told to stay, then given the program.
	Tmux(p, {"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "--",
	         "sleep", "infinity"});
	Tmux(p, {"set-option", "-g", "remain-on-exit", "on"});
	// An empty format keeps tmux's own notice of the dead pane out of the captured screen.
	Tmux(p, {"set-option", "-g", "remain-on-exit-format", ""});
	std::vector<std::string> respawn = {"respawn-pane", "-k"};
	if (!dir.empty())
		respawn.insert(respawn.end(), {"-c", dir});
	for (const auto &e : env)
		respawn.insert(respawn.end(), {"-e", e});
	respawn.push_back("--");
	respawn.insert(respawn.end(), argv.begin(), argv.end());
	Tmux(p, respawn);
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
	// Unused rows come back as empty lines; dropping them also drops blank lines the program ended
	// with.
	while (!s.empty() && s.back() == '\n')
		s.pop_back();
	return s;
}

bool Shows(const Pane &p, const std::string &text, double seconds)
{
	// The screen is looked at once even when seconds is 0.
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
		// A program that ended with 7 gives "1 7", and 7 is returned.
		std::string s = Tmux(p, {"display-message", "-p", "#{pane_dead} #{pane_dead_status}"});
		// The pane may be dead a moment before its status is known.
		if (s.compare(0, 2, "1 ") == 0 && isdigit(static_cast<unsigned char>(s[2])))
			return std::stoi(s.substr(2));
	}
	return -1;
}

void Close(Pane &p)
{
	if (p.socket.empty())
		return;
	try {
		Tmux(p, {"kill-server"});
	} catch (const std::exception &) {
		// The server ended already.
	}
	p.socket.clear();
}
