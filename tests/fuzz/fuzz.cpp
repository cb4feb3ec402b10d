// Fuzzes whole runs. The first byte sets up the platform, the rest is the
// player's input; the platform's operations are recorded in memory
// instead of performed, and every run is checked:
//   - it ends: no screen repeats without a new character read;
//   - at most one copy line is run, one of the ten fixed lines, and a
//     preview line only for the design just copied;
//   - it ends with a documented status: 0 only after the farewell, 1 only
//     at the end of input before anything was copied, 2 only after a
//     failed copy.
// First byte: bit 0 the copy fails, bit 1 the preview fails, bit 2 the
// input comes from a terminal, the rest is the clock.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "switcher.h"

int Switcher(int argc, char **argv);

namespace {

struct Ended {
	int status;
};

unsigned flags;
char *out;       // everything written to standard output
size_t outlen;
size_t screen;   // where the screen on display began in out
std::set<std::pair<std::string, long>> screens;  // each with the input read before it
std::vector<std::string> copies, shows;
std::vector<std::string> ops;

void Check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "broken: %s\n", what);
		abort();
	}
}

bool Fixed(const std::string &line, std::string (*make)(int), int *design)
{
	for (int d = 1; d <= 10; d++)
		if (line == make(d)) {
			*design = d;
			return true;
		}
	return false;
}

bool EndsWith(const std::string &s, const char *tail)
{
	size_t n = strlen(tail);
	return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

void Clear()
{
	fflush(stdout);
	std::string shown(out + screen, outlen - screen);
	Check(screens.emplace(shown, ftell(stdin)).second, "a screen repeats without input");
	screen = outlen;
	ops.push_back("clear");
}

void Start() {}
void EndIfStopped() {}
void Key() { ops.push_back("key"); }
void Pause(int ms) { ops.push_back("pause " + std::to_string(ms)); }
bool Terminal() { return flags & 4; }
std::time_t Now() { return flags >> 3; }
void Quit(int status) { throw Ended{status}; }

int Copy(const char *line, std::string &bad)
{
	copies.push_back(line);
	ops.push_back("copy");
	bad = "files\\ZK7\\Ostrivane\\V.ptx";
	return flags & 1 ? ENOENT : 0;
}

int Show(const char *line, std::string &bad)
{
	shows.push_back(line);
	ops.push_back("show");
	bad = "files\\ZK7\\Ostrivane\\V.jpg";
	return flags & 2 ? ENOENT : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static char none;
	flags = size ? data[0] : 0;
	FILE *in = size > 1 ? fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "r")
	                    : fmemopen(&none, 1, "r");
	Check(in != nullptr, "fmemopen");
	if (size <= 1)
		fgetc(in);  // nothing to read: at the end already
	FILE *sink = open_memstream(&out, &outlen);
	Check(sink != nullptr, "open_memstream");
	FILE *player = stdin, *screenout = stdout;
	stdin = in;
	stdout = sink;
	screen = 0;
	screens.clear();
	copies.clear();
	shows.clear();
	ops.clear();

	int status = -1;
	try {
		char name[] = "screen-switcher", *argv[] = {name, nullptr};
		Switcher(1, argv);
	} catch (const Ended &e) {
		status = e.status;
	}
	fflush(stdout);
	std::string text(out, outlen);
	bool ended = feof(stdin);
	stdin = player;
	stdout = screenout;
	fclose(in);
	fclose(sink);
	free(out);

	int design = 0;
	Check(copies.size() <= 1, "more than one copy");
	if (!copies.empty())
		Check(Fixed(copies[0], CopyLine, &design), "a copy line that isn't one of the ten");
	Check(shows.size() <= 1, "more than one preview");
	if (!shows.empty()) {
		int shown = 0;
		Check(Fixed(shows[0], ShowLine, &shown), "a preview line that isn't one of the ten");
		Check(shown == design && !(flags & 1), "a preview of a design not applied");
	}
	switch (status) {
	case 0:
		Check(EndsWith(text, "Thank you for using this Software\nProgrammed by Quillmoor\n") ||
		              EndsWith(text, "Danke, dass Sie haben dieser Software gerannt!\n"
		                             "Programm von Quillmoor\n"),
		      "status 0 without the farewell");
		Check(ops.size() >= 2 && ops[ops.size() - 2] == "clear" && ops.back() == "pause 2000",
		      "the farewell screen is not held");
		Check(copies.empty() || !(flags & 1), "status 0 after a failed copy");
		break;
	case 1:
		Check(ended && copies.empty(), "status 1 before the end of input, or after a copy");
		break;
	case 2:
		Check(copies.size() == 1 && (flags & 1), "status 2 without a failed copy");
		Check(text.find("successfully") == std::string::npos &&
		              text.find("erfolgreich") == std::string::npos,
		      "a failed copy called a success");
		break;
	default:
		Check(false, "an undocumented exit status");
	}
	return 0;
}
