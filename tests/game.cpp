/*
 * Builds throwaway game folders under /tmp, starts child processes with a chosen set of
 * descriptors, and plays the display servers a program may connect to. Spawn returns a process and
 * the test's pipe ends, which the caller closes; Reap then collects the process within a time
 * limit. TempGame, KeptEnvironment and Server undo their work in their destructors. Set-up steps
 * that throw put NOT_READY before the message.
 */
#include "game.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <cstddef>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

std::string CopyLine(const std::string &stem)
{
	return R"(COPY "files\ZK7\Ostrivane\)" + stem +
	       R"(.ptx" "..\Autos\ZK7_Ostrivane\Textures\Screen.ptx" > NUL)";
}

std::string ShowLine(const std::string &stem)
{
	return R"(CALL "files\ZK7\Ostrivane\)" + stem + R"(.jpg")";
}

std::string MakeGame(bool stocked)
{
	char tmpl[] = "/tmp/switcher-game.XXXXXX";
	if (!mkdtemp(tmpl))
		throw std::runtime_error(NOT_READY "mkdtemp failed");
	std::string root = tmpl, assets = root + "/Switcher/files/ZK7/Ostrivane";
	if (system(("mkdir -p " + assets + " " + root + "/Autos/ZK7_Ostrivane/Textures").c_str()) != 0)
		throw std::runtime_error(NOT_READY "mkdir failed in " + root);
	if (!stocked)
		return root;
	bool ok = Put(root + screen, "original");
	for (const char *stem : stems)
		ok = ok && Put(assets + "/" + stem + ".ptx", std::string("texture ") + stem) &&
		     Put(assets + "/" + stem + ".jpg", std::string("picture ") + stem);
	if (!ok)
		throw std::runtime_error(NOT_READY "could not stock " + root);
	return root;
}

bool RemoveGame(const std::string &root)
{
	// The path reaches the shell unquoted, so it must hold no spaces or shell characters; the
	// names MakeGame returns have none.
	return system(("rm -rf " + root).c_str()) == 0;
}

TempGame::~TempGame()
{
	if (!RemoveGame(root))
		fprintf(stderr, "could not remove %s\n", root.c_str());
}

const std::vector<std::string> keepsakes = {".Screen.ptx.backup", ".Screen.ptx.orig",
                                            ".Screen.ptx.swp"};

// The path must be absolute, since its first character is skipped unread. Empty names are passed
// over: /a//b makes a, then b inside it. A name that exists is accepted, but if it is not a folder
// the openat fails and the result is -1. The descriptor returned is the caller's to close.
int Folders(const std::string &path)
{
	// A name at a time, from the root, so that no path passed is longer
	// than one name.
	int at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	for (size_t start = 1; at != -1 && start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		const std::string name = path.substr(start, end - start);
		start = end + 1;
		if (name.empty())
			continue;
		if (mkdirat(at, name.c_str(), 0755) == -1 && errno != EEXIST) {
			close(at);
			return -1;
		}
		const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		close(at);
		at = next;
	}
	return at;
}

std::vector<std::string> Files(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d))
			if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
				names.push_back(e->d_name);
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

std::string Windows(const std::string &path)
{
	std::string w = "Z:" + path;
	std::replace(w.begin(), w.end(), '/', '\\');
	return w;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

bool Put(const std::string &path, const std::string &data)
{
	std::ofstream f(path, std::ios::binary);
	f << data;
	// Closing flushes the buffer, so a write that fails only then still shows in fail().
	f.close();
	return !f.fail();
}

std::string Shell(const std::string &command, int *status)
{
	std::string said;
	int st = -1;
	if (FILE *f = popen(command.c_str(), "r")) {
		char buf[4096];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			said.append(buf, n);
		st = pclose(f);
	}
	if (status)
		*status = st;
	return said;
}

// errno is read here, so call this straight after the system call it judges.
void Check(bool ok, const char *what)
{
	if (!ok)
		throw std::runtime_error(std::string(NOT_READY) + what + ": " + strerror(errno));
}

double Clock()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

namespace {

// Closes every descriptor from 3 on but those kept, which it leaves open
// across exec. Needs Linux 5.9 (close_range).
bool Only(std::vector<int> kept)
{
	// In order, the gaps between kept descriptors can be closed in one pass. With 7 and 4 kept, it
	// closes 3, keeps 4, closes 5 to 6, keeps 7 and closes from 8 on.
	std::sort(kept.begin(), kept.end());
	unsigned from = 3;
	for (int fd : kept) {
		if (fd < 3)
			continue;
		if ((static_cast<unsigned>(fd) > from && close_range(from, fd - 1, 0) == -1) ||
		    fcntl(fd, F_SETFD, 0) == -1)
			return false;
		from = fd + 1;
	}
	return close_range(from, ~0U, 0) == 0;
}

} // namespace

// The pid is -1 only if a pipe or the fork fails. A child that fails in its set-up or in execvp
// exits with 127, which the caller learns from Reap.
Spawned Spawn(const std::vector<std::string> &argv, const Spawning &how)
{
	Spawned s;
	int in[2] = {-1, -1}, out[2] = {-1, -1};
	if ((how.in == PIPE && pipe2(in, O_CLOEXEC) != 0) || (how.out == PIPE && pipe2(out, O_CLOEXEC) != 0))
		return s;
	s.pid = fork();
	if (s.pid == 0) {
		const int given[] = {how.in == PIPE ? in[0] : how.in, how.out == PIPE ? out[1] : how.out, how.err};
		// The copies are made in the order 0, 1, 2, so err = 1 with out = PIPE sends errors into
		// the same pipe as the output. A negative value leaves the descriptor as inherited.
		for (int fd = 0; fd < 3; fd++)
			if (given[fd] >= 0 && dup2(given[fd], fd) == -1)
				_exit(127);
		const struct rlimit size = {static_cast<rlim_t>(how.limit), static_cast<rlim_t>(how.limit)};
		sigset_t mask;
		// setsid comes before TIOCSCTTY because only a session leader can take a controlling
		// terminal. SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of
		// killing the program; ignored and blocked signals stay so across exec.
		if ((how.session && setsid() == -1) || (how.tty != -1 && ioctl(how.tty, TIOCSCTTY, 0) == -1) ||
		    (!how.dir.empty() && chdir(how.dir.c_str()) == -1) ||
		    (how.dirfd != -1 && fchdir(how.dirfd) == -1) ||
		    (how.ignored && signal(how.ignored, SIG_IGN) == SIG_ERR) ||
		    (how.blocked && (sigemptyset(&mask) == -1 || sigaddset(&mask, how.blocked) == -1 ||
		                     sigprocmask(SIG_BLOCK, &mask, nullptr) == -1)) ||
		    (how.limit && (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &size) == -1)))
			_exit(127);
		for (const std::string &e : how.env)
			if (e.find('=') == std::string::npos)
				unsetenv(e.c_str());
			else
				putenv(strdup(e.c_str()));
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		// Last before exec, as it closes descriptors that the steps above still use, such as tty
		// and dirfd.
		if (!Only(how.kept))
			_exit(127);
		execvp(args[0], args.data());
		_exit(127);
	}
	// While this process held the pipe's write end too, reading the output would never reach its
	// end.
	for (int fd : {in[0], out[1]})
		if (fd != -1)
			close(fd);
	s.in = in[1];
	s.out = out[0];
	if (s.pid == -1) {
		for (int fd : {s.in, s.out})
			if (fd != -1)
				close(fd);
		s.in = s.out = -1;
	}
	return s;
}

int Reap(int pid, double seconds)
{
	int st;
	for (const double end = Clock() + seconds; Clock() < end; usleep(10000)) {
		const pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			return st;
		Check(r == 0 || errno == EINTR, "waitpid");
	}
	kill(pid, SIGKILL);
	Check(waitpid(pid, &st, 0) == pid, "waitpid");
	return -1;
}

bool Room(unsigned long long bytes)
{
	struct statvfs fs;
	return statvfs("/tmp", &fs) != 0 || static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= bytes;
}

bool PutOpener(const std::string &bin, const std::string &noted, const std::string &then)
{
	const std::string opener = bin + "/xdg-open";
	return Put(opener, "#!/bin/sh\necho \"$@\" > '" + noted + ".tmp' && /bin/mv '" + noted +
	                           ".tmp' '" + noted + "'\n" + then + "\n") &&
	       chmod(opener.c_str(), 0755) == 0;
}

KeptEnvironment::KeptEnvironment(const std::vector<std::string> &names)
{
	for (const std::string &name : names) {
		// A later setenv may change getenv's string, so a copy is kept. A null pointer marks a
		// variable that was unset, as against one set to nothing.
		const char *value = getenv(name.c_str());
		kept.emplace_back(name, value ? strdup(value) : nullptr);
	}
}

KeptEnvironment::~KeptEnvironment()
{
	for (auto &[name, value] : kept) {
		if (value)
			setenv(name.c_str(), value, 1);
		else
			unsetenv(name.c_str());
		free(const_cast<char *>(value));
	}
}

namespace {

// Reads n bytes from fd, or fewer if it closes.
std::string Read(int fd, size_t n)
{
	std::string got(n, '\0');
	size_t at = 0;
	for (ssize_t r; at < n && (r = read(fd, &got[at], n - at)) > 0;)
		at += r;
	got.resize(at);
	return got;
}

// Answers one client at fd as a server of the kind.
void Serve(int fd, Server::Kind kind)
{
	if (kind == Server::X || kind == Server::REFUSING || kind == Server::COOKIE || kind == Server::BARE) {
		// The setup request: 12 bytes, then the authorization's name and
		// data, each padded to four; its lengths in the client's order.
		const std::string head = Read(fd, 12);
		if (head.size() < 12)
			return;
		const bool little = head[0] == 'l';
		auto Length = [&](size_t at) {
			const unsigned char a = head[at], b = head[at + 1];
			return little ? a | b << 8 : a << 8 | b;
		};
		// Rounded up to four and then cut back: a name of 18 bytes is read as (18 + 3) / 4 * 4 =
		// 20, and the two bytes of padding are dropped. The name must be read first, as the data
		// follows it on the stream.
		const std::string name = Read(fd, (Length(6) + 3) / 4 * 4).substr(0, Length(6)),
		                  data = Read(fd, (Length(8) + 3) / 4 * 4).substr(0, Length(8));
		const bool in = kind == Server::X || (kind == Server::BARE && name.empty()) ||
		                (kind == Server::COOKIE && name == "MIT-MAGIC-COOKIE-1" && data == Server::cookie);
		// Success or failed, protocol 11.0, no more.
		const char reply[8] = {in ? '\1' : '\0', 0, 11, 0, 0, 0, 0, 0};
		(void)!write(fd, reply, sizeof reply);
	} else if (kind != Server::CLOSING && kind != Server::SILENT) {
		// wl_display.sync: object, size and opcode, the new callback; then
		// the callback's done.
		const std::string sync = Read(fd, 12);
		if (sync.size() < 12)
			return;
		// The second word holds the size in its upper half and the opcode in its lower: 12 bytes,
		// opcode 0. The first is filled in with the callback's id, the last word of the client's
		// request.
		uint32_t done[3] = {0, 12 << 16, 1};
		memcpy(&done[0], &sync[8], 4);
		// Events of object 7, which the client never made.
		const uint32_t other[3] = {7, 12 << 16, 0};
		for (; kind == Server::STREAMING; usleep(500000))
			if (write(fd, other, sizeof other) != sizeof other)
				return;
		if (kind == Server::OVERSIZED) {
			// An event of the callback, 64 KiB less four bytes long.
			std::string big(0xfffc, '\0');
			const uint32_t head[2] = {done[0], 0xfffcu << 16};
			memcpy(&big[0], head, sizeof head);
			(void)!write(fd, big.data(), big.size());
		}
		if (kind == Server::ERROR) {
			// wl_display.error: the object, a code, a message of 3 bytes
			// padded to 4.
			const uint32_t error[6] = {1, 24 << 16, 1, 0, 4, 0x00727265};
			(void)!write(fd, error, sizeof error);
		}
		(void)!write(fd, done, sizeof done);
	}
	if (kind == Server::SILENT)
		pause();  // until the server is killed
}

} // namespace

Server::Server(const std::string &path, Kind kind, int owner)
{
	struct sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	path.copy(a.sun_path, sizeof a.sun_path - 1);
	if (a.sun_path[0] == '@')
		a.sun_path[0] = '\0';
	fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	// The address length counts just the bytes of path, because in the abstract namespace trailing
	// zeros would belong to the name. With no owner it listens before the fork, so clients can
	// connect as soon as the constructor returns.
	if (fd != -1 && (bind(fd, reinterpret_cast<struct sockaddr *>(&a),
	                      offsetof(struct sockaddr_un, sun_path) + path.size()) != 0 ||
	                 (owner == -1 && listen(fd, 8) != 0))) {
		close(fd);
		fd = -1;
	}
	// A socket listens as the user who made it listen, whoever bound it:
	// the server of another user says when it listens.
	int ready[2] = {-1, -1};
	if (fd != -1 && owner != -1 && pipe2(ready, O_CLOEXEC) != 0) {
		close(fd);
		fd = -1;
	}
	if (fd == -1 || (pid = fork()) != 0) {
		char said = 0;
		if (owner != -1 && fd != -1) {
			// With this write end closed, the read ends if the child dies before it writes, and fd
			// becomes -1.
			close(ready[1]);
			if (read(ready[0], &said, 1) != 1) {
				close(fd);
				fd = -1;
			}
			close(ready[0]);
		}
		return;
	}
	if (owner != -1) {
		// The group goes first: once the user is no longer root, the group could not be changed.
		if (setresgid(owner, owner, owner) != 0 || setresuid(owner, owner, owner) != 0 || listen(fd, 8) != 0 ||
		    write(ready[1], "", 1) != 1)
			_exit(1);
		close(ready[0]);
		close(ready[1]);
	}
	// The server: a client at a time, for as long as the test wants it.
	for (int client; (client = accept(fd, nullptr, nullptr)) != -1;) {
		// A process for each client, so that a silent or streaming one does not hold up the next
		// accept.
		if (fork() == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);  // goes with the server
			Serve(client, kind);
			_exit(0);
		}
		close(client);
		while (waitpid(-1, nullptr, WNOHANG) > 0)
			;
	}
	_exit(0);
}

Server::~Server()
{
	// kill with a pid of -1 would signal every process it may, so a server that was never forked
	// must be skipped.
	if (pid > 0) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (fd != -1)
		close(fd);
}
