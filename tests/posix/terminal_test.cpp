// The terminal for real: keys typed at the program built without its
// pauses on a pseudo-terminal, the key wait there and in a tmux pane under a
// shell with job control, and a stop in the moment after the copy.
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "pseudoterminal.h"
#include "tmux.h"

namespace {

using std::string;

// Delete, arrows and function keys send escape sequences; at a prompt they
// are no answer, and the key typed after them is. A letter of several
// bytes is one wrong answer, as one key on the Windows console, and a
// broken one takes no key after it.
TEST(Keys, OneKeyOneAnswer)
{
	struct Case {
		const char *name;
		std::vector<std::pair<string, string>> steps;  // prompt, then what is typed
		string texture;
		int errors = 0;  // error texts shown
	} cases[] = {
		{"Delete and arrows",
		 {{"INPUT: ", "1\n"},
		  {"Choice: ", "\033[3~2\n"},
		  {"Your choice: ", "\033[3~7\n"},  // once this applied GTA V, and ~ answered next
		  {"[Y\\N]? ", "\033[B\033[Dn\n"}},
		 "texture HN"},
		{"function keys, Home, Ctrl+arrow and Escape",
		 {{"INPUT: ", "\033OP2\n"},
		  {"Auswahl: ", "\033[15~2\n"},
		  {"Ihre Auswahl: ", "\033[1;5C4\n"},
		  {"Auswahl: ", "\033[Hb\n"},
		  {"[J\\N]? ", "\033n\n"}},
		 "texture HP2"},
		{"letters of two and three bytes",
		 {{"INPUT: ", "1\n"},
		  {"Choice: ", "\xc3\xa4\n"},       // ae
		  {"Choice: ", "2\n"},
		  {"Your choice: ", "\xe2\x82\xac" "7\n"},  // the euro sign, then an answer
		  {"[Y\\N]? ", "n\n"}},
		 "texture HN", 2},
		// A first byte of a letter, then no more of it: one wrong answer,
		// and the key after it answers the next prompt.
		{"a broken letter",
		 {{"INPUT: ", "1\n"},
		  {"Choice: ", "\xc3" "2\n"},
		  {"Your choice: ", "7\n"},
		  {"[Y\\N]? ", "n\n"}},
		 "texture HN", 1},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		TempGame g(true);
		Term t = Start({SWITCHER_FAST}, g.root + "/Switcher");
		size_t at = 0;
		for (const auto &[prompt, keys] : k.steps) {
			ASSERT_TRUE(at = Await(t, prompt, 10, at)) << t.seen;
			Type(t, keys);
		}
		EXPECT_EQ(Finish(t), 0) << t.seen;
		int errors = 0;
		for (const char *error : {"Error", "Fehler"})
			for (size_t at = 0; (at = t.seen.find(error, at)) != string::npos; at++)
				errors++;
		EXPECT_EQ(errors, k.errors) << t.seen;
		EXPECT_EQ(Slurp(g.root + screen), k.texture);
	}
}

// Ctrl+Z during the key wait gives the shell its terminal back as it was,
// and fg gives the wait its own mode again: one key ends it.
TEST(KeyWait, CtrlZAndFg)
{
	const std::vector<std::vector<string>> shells = {{"dash", "-i"},
	                                                 {"bash", "--norc", "--noprofile", "-i"}};
	for (const auto &shell : shells) {
		SCOPED_TRACE(shell[0]);
		Pane p = Open(shell, "", {"PS1=$ ", "ENV=", "HISTFILE=/dev/null"});
		ASSERT_TRUE(Shows(p, "$")) << Screen(p);
		Type(p, KEYWAIT "\n");
		Type(p, "ab\n");
		ASSERT_TRUE(Shows(p, "first=a ready")) << Screen(p);
		const string tty = Tty(p);
		ASSERT_TRUE(Waiting(tty));

		Press(p, "C-z");
		ASSERT_TRUE(Shows(p, "Stopped")) << Screen(p);
		// Then the prompt: dash writes it apart from the line before, and
		// what is typed before it would be echoed ahead of it.
		const auto Prompt = [&] {
			const string s = Screen(p);
			return s.size() >= 2 && s.compare(s.size() - 2, 2, "\n$") == 0;
		};
		ASSERT_TRUE(WaitUntil("the shell's prompt after the stop", 10, Prompt, 0.05)) << Screen(p);
		Type(p, "echo seen\n");
		ASSERT_TRUE(Shows(p, "$ echo seen\nseen")) << "typed without echo:\n" << Screen(p);
		Type(p, "fg\n");
		ASSERT_TRUE(Waiting(tty)) << "the wait went on in line mode";
		Type(p, "k");
		EXPECT_TRUE(Shows(p, "rest=b")) << Screen(p);
		Type(p, "x\n");
		EXPECT_TRUE(Shows(p, "next=x")) << Screen(p);
	}
}

// Ctrl+Z that the run was started to ignore stays ignored during the wait:
// under a shell with job control, where a stop would stop it, the wait goes
// on, and a key ends it.
TEST(KeyWait, IgnoredCtrlZStaysIgnored)
{
	Pane p = Open({"bash", "--norc", "--noprofile", "-i"}, "", {"PS1=$ ", "HISTFILE=/dev/null"});
	ASSERT_TRUE(Shows(p, "$")) << NOT_READY << Screen(p);
	Type(p, "sh -c \"trap '' TSTP; exec " KEYWAIT "\"\n");
	Type(p, "ab\n");
	ASSERT_TRUE(Shows(p, "first=a ready")) << Screen(p);
	ASSERT_TRUE(Waiting(Tty(p)));
	Press(p, "C-z");
	Type(p, "k");
	ASSERT_TRUE(Shows(p, "rest=b")) << "stopped, or no key ended the wait:\n" << Screen(p);
	Type(p, "x\n");
	EXPECT_TRUE(Shows(p, "next=x")) << Screen(p);
	EXPECT_EQ(Screen(p).find("Stopped"), string::npos) << Screen(p);
}

// A stop that comes in the moment after the new texture took the old one's
// place (a stand-in for rename sends it): the switch is done, and the run
// says so in its usual words before it ends by the signal.
TEST(Stops, AfterTheTextureIsInPlace)
{
	const struct {
		const char *name;
		string keys, said;
		int sig;
	} cases[] = {
		// The answer to the picture question is typed too: a run that
		// went on would take it and end well.
		{"English, Ctrl+C", "1\n2\n3\nn\n", "Design changed successfully!\r\n", SIGINT},
		{"German, the terminal closed", "2\n2\n3\nn\n", "* Das Design wurde erfolgreich geaendert:\r\n"
		 "GTA V Style.\r\n\r\n\r\nDesign geaendert!\r\n", SIGHUP},
		{"English, SIGTERM", "1\n2\n3\nn\n", "Design changed successfully!\r\n", SIGTERM},
	};
	const char *asan = getenv("ASAN_OPTIONS");
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		TempGame g(true);
		// The sanitizers' runtime would want to be loaded before the stand-in.
		Term t = Start({SWITCHER_FAST}, g.root + "/Switcher",
		               {"LD_PRELOAD=" STOPAFTER, "SWITCHER_STOP_AFTER=" + std::to_string(k.sig),
		                string("ASAN_OPTIONS=") + (asan ? asan + string(":") : "") +
		                        "verify_asan_link_order=0"});
		Type(t, k.keys);
		EXPECT_EQ(Finish(t), 128 + k.sig) << t.seen;
		EXPECT_NE(t.seen.find(k.said), string::npos) << t.seen;
		EXPECT_EQ(Slurp(g.root + screen), "texture V");
	}
}

// The key wait reads a fresh key with line mode and echo off; what stdio
// already holds stays pending, and the mode comes back however it ends.
// A key of several bytes (an arrow, a letter beyond ASCII) is one key.
TEST(Key, OnATerminal)
{
	for (const char *key : {"k", "\033", "\033[A", "\033[15~", "\xc3\xa4"}) {
		SCOPED_TRACE(key + (*key == '\033'));
		Term t = Start({KEYWAIT});
		Type(t, "ab\n");
		ASSERT_TRUE(Await(t, "first=a ready"));
		EXPECT_TRUE(Waiting(t)) << "waiting in line mode";
		Type(t, key);
		ASSERT_TRUE(Await(t, "rest=b\r\n", 10)) << t.seen;
		Type(t, "x\n");
		ASSERT_TRUE(Await(t, "next=x\r\n", 10)) << t.seen;
		EXPECT_EQ(Finish(t), 0);
		EXPECT_EQ(t.mode & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
	}
}

TEST(Key, CtrlCRestoresTheTerminal)
{
	Term t = Start({KEYWAIT});
	Type(t, "ab\n");
	ASSERT_TRUE(Await(t, "ready"));
	ASSERT_TRUE(Waiting(t));
	Type(t, "\x03");
	EXPECT_EQ(Finish(t, 30), 128 + SIGINT);
	EXPECT_EQ(t.mode & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
}

// Ctrl+C that the run was started to ignore stays ignored during the wait:
// it does not end it, and a key still does.
TEST(Key, IgnoredCtrlCStaysIgnored)
{
	Term t = Start({"sh", "-c", "trap '' INT; exec " KEYWAIT});
	Type(t, "ab\n");
	ASSERT_TRUE(Await(t, "ready"));
	ASSERT_TRUE(Waiting(t));
	Type(t, "\x03");
	Type(t, "k");
	ASSERT_TRUE(Await(t, "rest=b\r\n", 10)) << t.seen;
	Type(t, "x\n");
	EXPECT_TRUE(Await(t, "next=x\r\n", 10)) << t.seen;
	EXPECT_EQ(Finish(t), 0);
}

// With input from a pipe that stays open there is no key to wait for: the
// wait returns while the pipe is still open, and takes nothing from it.
TEST(Key, ReturnsAtOnceWithoutATerminal)
{
	const Spawned k = Spawn({KEYWAIT}, {.in = PIPE, .out = PIPE});
	ASSERT_NE(k.pid, -1) << NOT_READY;
	ASSERT_EQ(write(k.in, "ab\n", 3), 3) << NOT_READY;
	string said;
	char buf[256];
	struct pollfd p = {k.out, POLLIN, 0};
	for (const double end = Clock() + 10; said.find("rest=b\n") == string::npos && Clock() < end;)
		if (poll(&p, 1, 100) == 1) {
			const ssize_t n = read(k.out, buf, sizeof buf);
			if (n <= 0)
				break;
			said.append(buf, n);
		}
	EXPECT_NE(said.find("rest=b\n"), string::npos) << "the wait did not return while input stayed open:\n"
	                                              << said;
	ASSERT_EQ(write(k.in, "x\n", 2), 2) << NOT_READY;
	close(k.in);
	const int st = Reap(k.pid, 30);
	close(k.out);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

} // namespace
