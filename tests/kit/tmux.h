// A program in a tmux pane: typed at with send-keys, read back as the
// terminal renders it with capture-pane. Each pane has a tmux server of
// its own, which ends with the Pane.
#ifndef TMUX_H
#define TMUX_H

#include <string>
#include <vector>

struct Pane {
	std::string socket;
	std::string status;  // a file that takes the program's exit status

	Pane() = default;
	Pane(Pane &&other) noexcept : socket(other.socket), status(other.status)
	{
		other.socket.clear();
		other.status.clear();
	}
	Pane &operator=(Pane &&) = delete;
	~Pane();
};

// Starts argv in a pane of cols x rows in folder dir, with NAME=VALUE pairs
// added to its environment.
Pane Open(const std::vector<std::string> &argv, const std::string &dir = "",
          const std::vector<std::string> &env = {}, int cols = 80, int rows = 24);
// Types text as it stands, or presses keys named as send-keys names them
// ("Enter", "C-z").
void Type(const Pane &p, const std::string &text);
void Press(const Pane &p, const std::string &key);
// The screen as shown: one line per row, trailing blanks dropped, and
// no empty rows at the end.
std::string Screen(const Pane &p);
// Waits until the screen shows text; false after seconds without it.
bool Shows(const Pane &p, const std::string &text, double seconds = 10);
// The pane's terminal device.
std::string Tty(const Pane &p);
// Waits for the program to end: its exit status, or -1 after seconds.
int Status(const Pane &p, double seconds = 30);

#endif
