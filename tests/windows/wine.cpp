// What the tests under Wine share (wine.h).
#include "wine.h"

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

bool Has(const string &out, const string &text)
{
	return out.find(text) != string::npos;
}

bool EndsWith(const string &out, const string &text)
{
	// The size test comes first because the subtraction is unsigned: with a text longer than out
	// it would wrap round to a huge position, and compare would throw.
	return out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
}

long long Size(const string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

string Cmd(const string &dir, const string &line)
{
	// The line stands in single quotes for the shell, so it must hold none itself; input from
	// /dev/null keeps cmd from waiting for a key.
	return Shell("cd '" + dir + "' && " + getenv("SWITCHER_RUNNER") + " cmd /c '" + line + "' 2>&1 </dev/null");
}

string Attributes(const string &root)
{
	for (int i = 0; i < 5; i++) {
		string shown = Cmd(root + "/Switcher", "attrib ..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx");
		const size_t drive = shown.find("Z:");
		// attrib prints the letters, blanks, then the path: "A    Z:\..." is cut to "A". With no
		// letter set, find_last_not_of gives npos, and npos + 1 is 0, so the result is "".
		if (drive != string::npos) {
			shown = shown.substr(0, drive);
			return shown.substr(0, shown.find_last_not_of(' ') + 1);
		}
	}
	return "";
}

void KillMidCopy(const string &root, bool alone, Outcome &said)
{
	const string exe = root + "/Switcher/screen-switcher.exe", design = root + assets + "IV.ptx";
	ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_PROGRAM")) + "' '" + exe + "'").c_str()), 0)
		<< NOT_READY;
	ASSERT_EQ(truncate(design.c_str(), 16LL << 30), 0) << NOT_READY;
	std::thread run([&] { said = Switch("1\n2\n2\nn\n", {"SWITCHER_PROGRAM=" + exe}, root + "/Switcher"); });
	const auto copying = WaitUntil("COPY begins", 60, [&] {
		// Two names in the folder mean that another file lies beside Screen.ptx while the new one
		// grows.
		return Size(root + screen) > 8 && Files(root + textures).size() == 2;
	}, 0.001);
	const string ended = copying ? Shell(string(getenv("SWITCHER_RUNNER")) + " " +
	                                     getenv("SWITCHER_KILLER") + " '" + Windows(exe) + "'" +
	                                     (alone ? " alone" : "") + " 2>/dev/null")
	                             : "";
	// Joined before any assertion: a fatal one returns, and destroying a thread still joinable
	// would end the whole test program. Only now may said be read, too.
	run.join();
	ASSERT_TRUE(copying) << said.out;
	ASSERT_EQ(ended.rfind("ended ", 0), 0u) << NOT_READY "killer.exe ended nothing: " << ended;
}

void KillCopies(const string &path)
{
	for (const string &pid : Files("/proc")) {
		// Other names in /proc are no processes, and std::stoi below would throw on them.
		if (pid.find_first_not_of("0123456789") != string::npos ||
		    Slurp("/proc/" + pid + "/cmdline").find("cmd.exe") == string::npos)
			continue;
		const string fds = "/proc/" + pid + "/fd";
		for (const string &fd : Files(fds)) {
			char to[4096];
			const ssize_t n = readlink((fds + "/" + fd).c_str(), to, sizeof to);
			// readlink writes no ending NUL, so n bounds the text. This compares a bare prefix:
			// /a/b also matches /a/bc.
			if (n > 0 && string(to, n).rfind(path, 0) == 0)
				kill(std::stoi(pid), SIGKILL);
		}
	}
}

pid_t Interpreter(const string &folder)
{
	pid_t found = -1;
	(void)WaitUntil("COPY's interpreter runs", 60, [&] {
		for (const string &p : Files("/proc")) {
			char cwd[4096];
			const ssize_t n = readlink(("/proc/" + p + "/cwd").c_str(), cwd, sizeof cwd);
			// Its words, each ended by a NUL: cmd.exe /D /C COPY ...
			const string words = Slurp("/proc/" + p + "/cmdline");
			// The length 6 is given because the literal begins with a NUL: without it the string
			// would be empty, and found in every command line.
			if (n > 0 && string(cwd, n) == folder && Has(words, "cmd.exe") &&
			    Has(words, string("\0COPY\0", 6)))
				found = atoi(p.c_str());
		}
		return found != -1;
	}, 0.001);
	return found;
}

string Traced(const string &folder, const string &input, const string &channels,
              const std::vector<string> &env)
{
	string line = "cd '" + folder + "' && cp '" + getenv("SWITCHER_PROGRAM") +
	              "' screen-switcher.exe && printf '" + input + "' | env WINEDEBUG=" + channels;
	for (const string &e : env)
		line += " '" + e + "'";
	// The trace is printed whatever status the run ends with; output stays in the folder for the
	// caller to read.
	return Shell(line + " " + getenv("SWITCHER_RUNNER") + " ./screen-switcher.exe >output 2>trace; cat trace");
}

Prefix::Prefix(const string &root) : path(root + "/wine")
{
	// Hard links cannot cross file systems: with root on another one than the tests' prefix, cp
	// fails and ready is false.
	ready = system(("cp -al \"$WINEPREFIX\" '" + path + "'").c_str()) == 0;
}

// The server is ended before its folder is removed; the status tested is that of rm alone.
Prefix::~Prefix()
{
	// The server's end is bounded: one seen to hang kept a case past its
	// entry's time limit, after its checks had failed.
	if (system(("WINEPREFIX='" + path + "' timeout -s KILL 60 wineserver -k 2>/dev/null; rm -rf '" + path +
	            "'").c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", path.c_str());
}
