// Benchmarks the switcher on this machine (not part of the tests):
//   - the texture copy against cp followed by sync of the same file, for
//     1, 64 and 512 MiB, in turns, each from the same starting state;
//   - the time a whole scripted run takes beyond its fixed pauses, and its
//     peak memory;
//   - the time a launch with --random takes, start to end, beyond its copy
//     of a small texture.
// Usage: bench SWITCHER [FOLDER]; FOLDER (default /tmp) holds the game.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game.h"
#include "switcher.h"

extern char **environ;

namespace {

using std::string;

const string line = CopyLine("V");
const char source[] = "files/ZK7/Ostrivane/V.ptx";
// The texture from the switcher's folder.
const string texture = ".." + screen;

[[noreturn]] void Die(const string &what)
{
	fprintf(stderr, "bench: %s: %s\n", what.c_str(), strerror(errno));
	exit(1);
}

// Runs argv and waits; the process's status, with stdin from in and
// stdout to nowhere.
int Run(std::vector<const char *> argv, const char *in = "/dev/null")
{
	posix_spawn_file_actions_t fa;
	pid_t pid;
	int st;
	argv.push_back(nullptr);
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	if ((errno = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char **>(argv.data()),
	                          environ)) != 0)
		Die(argv[0]);
	posix_spawn_file_actions_destroy(&fa);
	if (waitpid(pid, &st, 0) != pid)
		Die("waitpid");
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void Write(const char *path, size_t size)
{
	static char chunk[1 << 20];
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd == -1)
		Die(path);
	for (size_t off = 0; off < size; off += sizeof chunk) {
		for (size_t i = 0; i < sizeof chunk; i += 64)
			snprintf(chunk + i, 64, "%016zx", off + i);  // every block its own
		size_t n = std::min(sizeof chunk, size - off);
		if (write(fd, chunk, n) != static_cast<ssize_t>(n))
			Die(path);
	}
	if (fsync(fd) == -1 || close(fd) == -1)
		Die(path);
}

// Every round starts alike: a small old texture, nothing waiting to be
// written, the source in the page cache (it was just read).
void Reset()
{
	Write(texture.c_str(), 4096);
	sync();
}

double Median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// The switcher's peak resident memory, read from /proc while it runs; its
// end is caught at once by SIGCHLD (blocked by the caller before the
// start), so that the sampling adds nothing to the time taken.
long Peak(pid_t pid, int &status)
{
	const struct timespec every = {0, 20000000};
	long peak = -1;
	int st = 0;
	pid_t r;
	sigset_t chld;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	string proc = "/proc/" + std::to_string(pid) + "/status";
	while ((r = waitpid(pid, &st, WNOHANG)) == 0) {
		if (FILE *f = fopen(proc.c_str(), "r")) {
			char text[256];
			while (fgets(text, sizeof text, f))
				if (sscanf(text, "VmHWM: %ld kB", &peak) == 1)
					break;
			fclose(f);
		}
		sigtimedwait(&chld, nullptr, &every);  // the end, or time to sample again
	}
	if (r != pid)
		Die("waitpid");
	status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return peak;
}

void Overhead(const char *switcher, const string &root)
{
	const double pauses = 2.0 + 15.0 + 2.0;
	string input = root + "/input";
	FILE *f = fopen(input.c_str(), "w");
	if (!f || fputs("1\n2\n3\nn\n", f) == EOF || fclose(f) == EOF)
		Die(input);
	Write(source, 1 << 20);
	Reset();

	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	char *argv[] = {const_cast<char *>(switcher), nullptr};
	pid_t pid;
	sigset_t chld, old;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	sigprocmask(SIG_BLOCK, &chld, &old);
	double t0 = Clock();
	if ((errno = posix_spawn(&pid, switcher, &fa, nullptr, argv, environ)) != 0)
		Die(switcher);
	int status;
	long peak = Peak(pid, status);
	double took = Clock() - t0;
	sigprocmask(SIG_SETMASK, &old, nullptr);
	posix_spawn_file_actions_destroy(&fa);
	if (status != 0)
		fprintf(stderr, "bench: the scripted run ended with status %d\n", status);
	printf("scripted run (English, design 3, 1 MiB texture): %.3f s, of which %.0f s pauses:\n"
	       "  overhead %.1f ms (goal: under 20 ms)\n"
	       "  peak memory %ld KiB (goal: at most 4096 KiB)\n",
	       took, pauses, (took - pauses) * 1000, peak);
}

// A launch as a game's launch option: the switcher placed in the game's
// folder, --random, ten designs of 4 KiB; its median time, that of the copy
// it makes, measured here alone, and that of a bare "env true", the least
// a program started takes, all in turns.
void Launched(const char *switcher, const string &root)
{
	const int rounds = 21;
	const string placed = root + "/Switcher/screen-switcher";
	if (Run({"cp", switcher, placed.c_str()}) != 0)
		Die(placed);
	for (const char *stem : stems) {
		string data(4096, '.');
		data.replace(0, strlen(stem), stem);
		const string path = string("files/ZK7/Ostrivane/") + stem + ".ptx";
		FILE *f = fopen(path.c_str(), "w");
		if (!f || fputs(data.c_str(), f) == EOF || fclose(f) == EOF)
			Die(path);
	}
	sync();
	std::vector<double> runs, copies, bare;
	for (int i = 0; i < rounds; i++) {
		double t0 = Clock();
		if (Run({placed.c_str(), "--random"}) != 0)
			Die("screen-switcher --random");
		runs.push_back(Clock() - t0);

		string bad;
		t0 = Clock();
		if (Copy(CopyLine(stems[i % 10]).c_str(), bad) != 0)
			Die("copy " + bad);
		EndIfStopped();
		copies.push_back(Clock() - t0);

		t0 = Clock();
		if (Run({"env", "true"}) != 0)
			Die("env true");
		bare.push_back(Clock() - t0);
	}
	const double run = Median(runs), copy = Median(copies), env = Median(bare);
	printf("launch with --random (4 KiB textures, %d rounds, medians): %.1f ms, of which the copy\n"
	       "  %.1f ms: %.1f ms without it (goal: at most 10 ms on an idle machine);\n"
	       "  env true: %.1f ms\n",
	       rounds, run * 1000, copy * 1000, (run - copy) * 1000, env * 1000);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: bench SWITCHER [FOLDER]\n");
		return 2;
	}
	char *switcher = realpath(argv[1], nullptr);
	if (!switcher)
		Die(argv[1]);
	string root = string(argc > 2 ? argv[2] : "/tmp") + "/switcher-bench.XXXXXX";
	if (!mkdtemp(&root[0]))
		Die(root);
	if (Run({"mkdir", "-p", (root + "/Switcher/files/ZK7/Ostrivane").c_str(),
	         (root + "/Autos/ZK7_Ostrivane/Textures").c_str()}) != 0 ||
	    chdir((root + "/Switcher").c_str()) == -1)
		Die(root);

	Overhead(switcher, root);
	Launched(switcher, root);

	printf("\n%8s %6s %14s %14s %7s\n", "texture", "rounds", "switcher (ms)", "cp+sync (ms)",
	       "ratio");
	for (int mib : {1, 64, 512}) {
		int rounds = mib >= 512 ? 5 : 9;
		std::vector<double> ours, theirs;
		Write(source, size_t(mib) << 20);
		for (int i = 0; i < rounds; i++) {
			string bad;
			Reset();
			double t0 = Clock();
			if (Copy(line.c_str(), bad) != 0)
				Die("copy " + bad);
			EndIfStopped();
			ours.push_back(Clock() - t0);

			Reset();
			t0 = Clock();
			if (Run({"cp", source, texture.c_str()}) != 0 || Run({"sync", texture.c_str()}) != 0)
				Die("cp");
			theirs.push_back(Clock() - t0);
		}
		double a = Median(ours), b = Median(theirs);
		printf("%5d MiB %6d %14.1f %14.1f %7.3f\n", mib, rounds, a * 1000, b * 1000, a / b);
	}
	printf("(medians; ratio = switcher / cp+sync, goal: at most 1.05)\n");

	if (chdir("/") == -1 || Run({"rm", "-rf", root.c_str()}) != 0)
		Die("rm " + root);
	free(switcher);
	return 0;
}
