// The terminal: clearing it with escape codes, the key wait with the
// terminal in its own mode (Ctrl+C, Ctrl+Z and a closed terminal give it
// back as it was), the pauses, the clock and the end of the process.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <termios.h>
#include <unistd.h>

#include "switcher.h"
#include "system.h"

namespace {

// The terminal's mode before the key wait, and the mode it waits in.
struct termios saved, raw;

void Restore(int sig)
{
	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	signal(sig, SIG_DFL);
	raise(sig);
}

// Ctrl+Z during the key wait: the shell gets its terminal back in line
// mode, and once the run is continued the wait takes its own mode again.
void Suspend(int)
{
	const int e = errno;
	struct sigaction dfl = {}, self = {};
	sigset_t tstp;

	tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	dfl.sa_handler = SIG_DFL;
	sigaction(SIGTSTP, &dfl, &self);
	sigemptyset(&tstp);
	sigaddset(&tstp, SIGTSTP);
	sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
	raise(SIGTSTP);  // stops here until fg
	sigprocmask(SIG_BLOCK, &tstp, nullptr);
	sigaction(SIGTSTP, &self, nullptr);
	tcsetattr(STDIN_FILENO, TCSANOW, &raw);
	errno = e;
}

} // namespace

void Clear()
{
	fputs("\033[H\033[2J\033[3J", stdout);
	fflush(stdout);
}

void Key()
{
	struct sigaction tstp = {}, oldtstp;
	Kept old;
	char k = 0;  // no key read (the terminal gone): nothing more to drain

	fflush(stdout);
	if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) == -1)
		return;  // no one there to press a key
	raw = saved;
	raw.c_lflag &= ~(ICANON | ECHO);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	// A signal the run was started to ignore stays ignored.
	CatchStops(Restore, 0, old, true);
	tstp.sa_handler = Suspend;
	sigemptyset(&tstp.sa_mask);
	if (sigaction(SIGTSTP, nullptr, &oldtstp) == 0 && oldtstp.sa_handler != SIG_IGN)
		sigaction(SIGTSTP, &tstp, nullptr);

	// Read straight from the terminal: what stdin has buffered for
	// the next prompts stays there.
	if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
		ssize_t n;
		while ((n = read(STDIN_FILENO, &k, 1)) == -1 && errno == EINTR)
			;
		if (n != 1)
			k = 0;
		// An arrow or function key sends an escape sequence, a letter
		// like ae a UTF-8 sequence, all at once: the rest of the key's
		// bytes are no answer for the next prompt.
		struct termios drain = raw;
		drain.c_cc[VMIN] = 0;
		if ((k == '\033' || (k & 0x80)) && tcsetattr(STDIN_FILENO, TCSANOW, &drain) == 0) {
			char rest[16];
			while (read(STDIN_FILENO, rest, sizeof rest) > 0)
				;
		}
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
	}
	sigaction(SIGTSTP, &oldtstp, nullptr);
	RestoreStops(old);
}

bool Terminal()
{
	return isatty(STDIN_FILENO);
}

void Pause(int ms)
{
	struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};

	fflush(stdout);
#ifdef SWITCHER_NO_PAUSE  // a build for the tests: the whole run, without waiting
	t = {0, 0};
#endif
	while (nanosleep(&t, &t) == -1 && errno == EINTR)
		;
}

void Quit(int status)
{
	exit(status);
}

std::time_t Now()
{
	return time(nullptr);
}
