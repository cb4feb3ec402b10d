// The picture: handed to the desktop's opener, started by its absolute
// path, where a display answers a client as it answers a window. Relies on
// an X server or a Wayland compositor at the socket its variable names, on
// the cookie XAUTHORITY holds for it, and on xdg-open (open on macOS).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "switcher.h"
#include "system.h"

extern char **environ;

namespace {

// The desktop's opener. macOS's, the one part of this file that only macOS
// runs, has never run in the tests, which run on Linux: it stays a name.
#ifdef __APPLE__
const char opener[] = "open";
#else
const char opener[] = "xdg-open";
#endif

// How long the opener is watched for a failure, with room to spare:
// xdg-open that finds no viewer failed in 0.2 s here idle, and in up to
// 1.7 s with five times as much work as the machine has cores; on a display
// that refuses it, in 2.1 to 2.8 s, which Desktop finds first, at once.
const int watch = 6000;

#ifndef __APPLE__
// How long a display server may take to answer.
const int answer = 3000;

// Connects to the server at the socket address a, within the bound: the
// socket, or -1.
int Connect(const struct sockaddr *a, socklen_t size)
{
	const int fd = socket(a->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	int err = 0;
	socklen_t n = sizeof err;

	if (fd == -1)
		return -1;
	if (connect(fd, a, size) == 0)
		return fd;
	struct pollfd p = {.fd = fd, .events = POLLOUT, .revents = 0};
	if (errno == EINPROGRESS && poll(&p, 1, answer) == 1 &&
	    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0)
		return fd;
	close(fd);
	return -1;
}

// Sends all of data, within the bound; never a SIGPIPE.
bool Send(int fd, const std::string &data)
{
	for (size_t at = 0; at < data.size();) {
		struct pollfd p = {.fd = fd, .events = POLLOUT, .revents = 0};
		if (poll(&p, 1, answer) != 1)
			return false;
		const ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
		if (n <= 0 && errno != EAGAIN && errno != EINTR)
			return false;
		at += n > 0 ? static_cast<size_t>(n) : 0;
	}
	return true;
}

// Reads exactly n bytes into buf, all within the bound: false if the server
// closes, fails or says nothing in time.
bool Receive(int fd, void *buf, size_t n)
{
	struct timespec t0, t;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	for (size_t at = 0; at < n;) {
		clock_gettime(CLOCK_MONOTONIC, &t);
		const long left = answer - ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000);
		struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
		if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
			return false;
		const ssize_t got = recv(fd, static_cast<char *>(buf) + at, n - at, 0);
		if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
			return false;
		at += got > 0 ? static_cast<size_t>(got) : 0;
	}
	return true;
}

// The cookie of kind MIT-MAGIC-COOKIE-1 that the authority file holds for
// display number on the host of the given family and address (as libXau
// matches them), or "": then the server is asked without one.
std::string Cookie(unsigned family, const std::string &address, const std::string &number)
{
	const char *file = getenv("XAUTHORITY"), *home = getenv("HOME");
	const std::string path = file && *file ? file : home && *home ? std::string(home) + "/.Xauthority" : "";
	FILE *f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
	if (!f)
		return "";
	// Each entry: a family, then four counted strings.
	auto Counted = [f](std::string &s) {
		unsigned char n[2];
		if (fread(n, 1, 2, f) != 2)
			return false;
		s.resize(n[0] << 8 | n[1]);
		return s.empty() || fread(&s[0], 1, s.size(), f) == s.size();
	};
	std::string cookie, host, display, name, data;
	unsigned char kind[2];
	while (cookie.empty() && fread(kind, 1, 2, f) == 2 && Counted(host) && Counted(display) &&
	       Counted(name) && Counted(data)) {
		const unsigned k = kind[0] << 8 | kind[1];
		if ((k == 65535 || (k == family && host == address)) && (display.empty() || display == number) &&
		    name == "MIT-MAGIC-COOKIE-1")
			cookie = data;
	}
	fclose(f);
	return cookie;
}

// Whether the X server at socket fd lets a client in: the setup request,
// with the cookie if any, gets a success.
bool Welcomes(int fd, const std::string &cookie)
{
	const std::string name = cookie.empty() ? "" : "MIT-MAGIC-COOKIE-1";
	auto Padded = [](std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); };
	const uint16_t header[] = {11, 0, static_cast<uint16_t>(name.size()),
	                           static_cast<uint16_t>(cookie.size()), 0};
	const uint16_t one = 1;
	// The first byte names this machine's byte order, that of the rest.
	std::string request = *reinterpret_cast<const char *>(&one) ? "l" : "B";
	request += '\0';
	request.append(reinterpret_cast<const char *>(header), sizeof header);
	request += Padded(name) + Padded(cookie);
	unsigned char said;
	return Send(fd, request) && Receive(fd, &said, 1) && said == 1;
}

// The local socket at path, in Linux's abstract namespace if abstract,
// connected; or -1.
int Local(const std::string &path, bool abstract)
{
	struct sockaddr_un a = {};

	a.sun_family = AF_UNIX;
	if (path.size() + abstract >= sizeof a.sun_path)
		return -1;
	memcpy(a.sun_path + abstract, path.data(), path.size());
	return Connect(reinterpret_cast<struct sockaddr *>(&a),
	               static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + abstract + path.size()));
}

// Whether the X server that display names ([host]:number[.screen]) lets a
// client in: on this machine at its local socket, elsewhere at its TCP
// port. A host name other than localhost is not looked up: the static
// download has no name service to ask.
bool XLetsIn(const char *display)
{
	const char *colon = strrchr(display, ':');
	if (!colon || colon[1] < '0' || colon[1] > '9')
		return false;
	const std::string number(colon + 1, strspn(colon + 1, "0123456789"));
	// A number from the environment: no more than a port can follow 6000.
	if (number.size() > 5 || strtol(number.c_str(), nullptr, 10) > 65535 - 6000)
		return false;
	std::string host(display, colon);
	if (host.compare(0, 4, "tcp/") == 0)
		host.erase(0, 4);
	char me[256] = "";
	(void)gethostname(me, sizeof me - 1);  // no name: no local cookie to match
	int fd = -1;
	unsigned family = 256;  // a local connection, named by this host's name
	std::string address = me;
	if (host.empty() || host == "unix") {
		const std::string path = "/tmp/.X11-unix/X" + number;
		if ((fd = Local(path, true)) == -1)
			fd = Local(path, false);
	} else if (host[0] == '/') {  // a socket's path, as some systems set it
		fd = Local(host + ":" + number, false);
	} else {
		struct sockaddr_in a4 = {};
		struct sockaddr_in6 a6 = {};
		a4.sin_family = AF_INET;
		a6.sin6_family = AF_INET6;
		a4.sin_port = a6.sin6_port = htons(static_cast<uint16_t>(6000 + strtol(number.c_str(), nullptr, 10)));
		if (host == "localhost" || inet_pton(AF_INET, host.c_str(), &a4.sin_addr) == 1) {
			if (host == "localhost")
				a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			fd = Connect(reinterpret_cast<struct sockaddr *>(&a4), sizeof a4);
			if (ntohl(a4.sin_addr.s_addr) >> 24 != 127)
				family = 0, address.assign(reinterpret_cast<const char *>(&a4.sin_addr), 4);
		} else if (inet_pton(AF_INET6, host.c_str(), &a6.sin6_addr) == 1) {
			fd = Connect(reinterpret_cast<struct sockaddr *>(&a6), sizeof a6);
			family = 6, address.assign(reinterpret_cast<const char *>(&a6.sin6_addr), 16);
		}
	}
	if (fd == -1)
		return false;
	const bool in = Welcomes(fd, Cookie(family, address, number));
	close(fd);
	return in;
}

// Whether the Wayland compositor that display names answers a client's
// first round trip (wl_display.sync, then its callback's done).
bool WaylandAnswers(const char *display)
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	const int fd = *display == '/' ? Local(display, false)
	               : runtime && *runtime ? Local(std::string(runtime) + "/" + display, false)
	                                     : -1;
	if (fd == -1)
		return false;
	// Object 1 is the display; the new callback is object 2. Messages are
	// in this machine's byte order: an object, then size << 16 | opcode.
	const uint32_t sync[] = {1, 12 << 16 | 0, 2};
	bool done = Send(fd, std::string(reinterpret_cast<const char *>(sync), sizeof sync));
	for (uint32_t head[2], body[64]; done;) {
		if (!Receive(fd, head, sizeof head) || (head[1] >> 16) < 8 || (head[1] >> 16) > 8 + sizeof body ||
		    !Receive(fd, body, (head[1] >> 16) - 8) || head[0] == 1)
			done = false;  // closed, silent, or an error event
		else if (head[0] == 2)
			break;
	}
	close(fd);
	return done;
}
#endif

// Starts the opener, found at opener, on the picture in a session of its
// own and with no share of this terminal, so that the viewer outlives the
// run and writes nothing on its screen.
int Spawn(const std::string &program, std::string &picture, pid_t &pid)
{
	posix_spawn_file_actions_t fa;
	posix_spawnattr_t attr;
	int err;

	if ((err = posix_spawn_file_actions_init(&fa)) != 0)
		return err;
	if ((err = posix_spawnattr_init(&attr)) != 0) {
		posix_spawn_file_actions_destroy(&fa);
		return err;
	}
	for (int fd = 0; fd <= 2 && !err; fd++)
		err = posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
#ifdef POSIX_SPAWN_SETSID
	if (!err)
		err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
#endif
	char *argv[] = {const_cast<char *>(opener), &picture[0], nullptr};
	if (!err)
		err = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&fa);
	return err;
}

// Whether the opener found a program for the picture. It fails when it finds
// none; once it has started a viewer it may wait until the viewer closes.
// Still running after the watch, it has shown the picture.
bool Opened(pid_t pid)
{
	for (int waited = 0; waited < watch; waited += 20) {
		struct timespec t = {0, 20000000};
		int st;
		pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			return WIFEXITED(st) && WEXITSTATUS(st) == 0;
		if (r == -1 && errno != EINTR)
			return true;  // not ours to watch: nothing says it failed
		nanosleep(&t, nullptr);
	}
	return true;  // still at it, and left to it: init reaps it later
}

} // namespace

bool Desktop()
{
#ifdef __APPLE__
	return true;
#else
	const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
	return (wayland && *wayland && WaylandAnswers(wayland)) || (x && *x && XLetsIn(x));
#endif
}

int Show(const char *line, std::string &bad)
{
	std::string path;
	struct stat st;
	pid_t pid;
	int err;

	fflush(stdout);
	if ((err = Quoted(line, &path, 1, bad)) != 0)
		return err;
	std::string picture = Path(path);
	bad = picture;
	if (stat(picture.c_str(), &st) == -1)
		return errno;
	// Without a desktop that lets a client in there is no window to show it
	// in: the opener would look for one and fail after a while.
	if (!Desktop())
		return NODESKTOP;
	const std::string program = Find(opener);
	if (program.empty())
		return NOOPENER;
	if ((err = Spawn(program, picture, pid)) != 0)
		return err;
	return Opened(pid) ? 0 : ENOEXEC;
}
