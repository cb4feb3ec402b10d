// Whether a display lets a client in: the X server or the Wayland
// compositor that DISPLAY or WAYLAND_DISPLAY names answers a client as it
// would answer a window. Relies on a server at the socket its variable
// names, and on the cookie XAUTHORITY holds for it. Every talk with a
// server, and the reading of the authority file, ends within one bound.
#include "system.h"

#ifdef __APPLE__

bool Desktop()
{
	return true;  // the system's opener finds it
}

#else
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

// How long a display server may take to answer, all told: from the
// connection to its last word.
const int answer = 3000;

// How many messages a compositor may send before it answers the round trip:
// a sound one sends one.
const int messages = 32;

// How much of the authority file is read: one entry is a few dozen bytes.
const size_t authority = 65536;

// Milliseconds on the steady clock.
long long Ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Waits until fd is ready for events, or until the deadline: whether it is.
bool Ready(int fd, short events, long long until)
{
	for (;;) {
		const long long left = until - Ms();
		struct pollfd p = {.fd = fd, .events = events, .revents = 0};
		if (left <= 0)
			return false;
		const int n = poll(&p, 1, static_cast<int>(left));
		if (n == 1)
			return true;
		if (n == -1 && errno != EINTR)
			return false;
	}
}

// Connects to the server at the socket address a by the deadline: the
// socket, or -1.
int Connect(const struct sockaddr *a, socklen_t size, long long until)
{
	const int fd = socket(a->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	int err = 0;
	socklen_t n = sizeof err;

	if (fd == -1)
		return -1;
	if (connect(fd, a, size) == 0)
		return fd;
	if (errno == EINPROGRESS && Ready(fd, POLLOUT, until) &&
	    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0)
		return fd;
	close(fd);
	return -1;
}

// Sends all of data by the deadline; never a SIGPIPE.
bool Send(int fd, const std::string &data, long long until)
{
	for (size_t at = 0; at < data.size();) {
		if (!Ready(fd, POLLOUT, until))
			return false;
		const ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
		if (n <= 0 && errno != EAGAIN && errno != EINTR)
			return false;
		at += n > 0 ? static_cast<size_t>(n) : 0;
	}
	return true;
}

// Reads exactly n bytes into buf by the deadline: false if the server
// closes, fails or says nothing in time.
bool Receive(int fd, void *buf, size_t n, long long until)
{
	for (size_t at = 0; at < n;) {
		if (!Ready(fd, POLLIN, until))
			return false;
		const ssize_t got = recv(fd, static_cast<char *>(buf) + at, n - at, 0);
		if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
			return false;
		at += got > 0 ? static_cast<size_t>(got) : 0;
	}
	return true;
}

// Whether the server at the local socket fd runs as root or as the player:
// the one a cookie may go to. Anyone may take a name in the abstract
// namespace, or a stale socket's.
bool Trusted(int fd)
{
	struct ucred peer;
	socklen_t n = sizeof peer;
	return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &n) == 0 && n == sizeof peer &&
	       (peer.uid == 0 || peer.uid == getuid());
}

// The cookie of kind MIT-MAGIC-COOKIE-1 that the authority file holds for
// display number on the host of the given family and address (as libXau
// matches them), or "": then the server is asked without one. Only a plain
// file is read, never waited for, and only its start.
std::string Cookie(unsigned family, const std::string &address, const std::string &number)
{
	const char *file = getenv("XAUTHORITY"), *home = getenv("HOME");
	const std::string path = file && *file ? file : home && *home ? std::string(home) + "/.Xauthority" : "";
	// A pipe, a device or a folder by that name: no cookie, and no wait.
	const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	struct stat st;
	std::string all;
	if (fd == -1)
		return "";
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
		char buf[4096];
		for (ssize_t n; all.size() < authority &&
		                (n = read(fd, buf, std::min(sizeof buf, authority - all.size()))) != 0;)
			if (n > 0)
				all.append(buf, n);
			else if (errno != EINTR)
				break;  // what was read so far is all there is
	}
	close(fd);
	// Each entry: a family, then four counted strings; one cut short by the
	// end of what was read is no entry.
	size_t at = 0;
	auto Two = [&](size_t &n) {
		if (all.size() - at < 2)
			return false;
		n = static_cast<unsigned char>(all[at]) << 8 | static_cast<unsigned char>(all[at + 1]);
		at += 2;
		return true;
	};
	auto Counted = [&](std::string &s) {
		size_t n;
		if (!Two(n) || all.size() - at < n)
			return false;
		s = all.substr(at, n);
		at += n;
		return true;
	};
	size_t kind;
	std::string host, display, name, data;
	while (Two(kind) && Counted(host) && Counted(display) && Counted(name) && Counted(data))
		if ((kind == 65535 || (kind == family && host == address)) && (display.empty() || display == number) &&
		    name == "MIT-MAGIC-COOKIE-1")
			return data;
	return "";
}

// Whether the X server at socket fd lets a client in by the deadline: the
// setup request, with the cookie if any, gets a success.
bool Welcomes(int fd, const std::string &cookie, long long until)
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
	return Send(fd, request, until) && Receive(fd, &said, 1, until) && said == 1;
}

// The local socket at path, in Linux's abstract namespace if abstract,
// connected by the deadline; or -1.
int Local(const std::string &path, bool abstract, long long until)
{
	struct sockaddr_un a = {};

	a.sun_family = AF_UNIX;
	if (path.size() + abstract >= sizeof a.sun_path)
		return -1;
	memcpy(a.sun_path + abstract, path.data(), path.size());
	return Connect(reinterpret_cast<struct sockaddr *>(&a),
	               static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + abstract + path.size()),
	               until);
}

// Whether the X server that display names ([host]:number[.screen]) lets a
// client in: on this machine at its local socket, elsewhere at its TCP
// port. A host name other than localhost is not looked up: the static
// download has no name service to ask. The cookie goes only to a local
// socket whose server is root's or the player's.
bool XLetsIn(const char *display)
{
	const long long until = Ms() + answer;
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
	int fd = -1;
	if (host.empty() || host == "unix") {
		// The abstract name first, as Xlib tries it; one that someone
		// else holds gives way to the socket's path, which only the
		// server's owner can have made.
		const std::string path = "/tmp/.X11-unix/X" + number;
		if ((fd = Local(path, true, until)) != -1 && !Trusted(fd)) {
			close(fd);
			fd = -1;
		}
		if (fd == -1)
			fd = Local(path, false, until);
	} else if (host[0] == '/') {  // a socket's path, as some systems set it
		fd = Local(host + ":" + number, false, until);
	} else {
		struct sockaddr_in a4 = {};
		struct sockaddr_in6 a6 = {};
		a4.sin_family = AF_INET;
		a6.sin6_family = AF_INET6;
		a4.sin_port = a6.sin6_port = htons(static_cast<uint16_t>(6000 + strtol(number.c_str(), nullptr, 10)));
		if (host == "localhost" || inet_pton(AF_INET, host.c_str(), &a4.sin_addr) == 1) {
			if (host == "localhost")
				a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			fd = Connect(reinterpret_cast<struct sockaddr *>(&a4), sizeof a4, until);
		} else if (inet_pton(AF_INET6, host.c_str(), &a6.sin6_addr) == 1) {
			fd = Connect(reinterpret_cast<struct sockaddr *>(&a6), sizeof a6, until);
		}
	}
	if (fd == -1)
		return false;
	// A local connection's cookie is named by this host's name.
	char me[256] = "";
	(void)gethostname(me, sizeof me - 1);  // no name: no local cookie to match
	const bool own = (host.empty() || host == "unix" || host[0] == '/') && Trusted(fd);
	const bool in = Welcomes(fd, own ? Cookie(256, me, number) : "", until);
	close(fd);
	return in;
}

// Whether the Wayland compositor that display names answers a client's
// first round trip (wl_display.sync, then its callback's done) within the
// bound, before it has sent more than a few messages.
bool WaylandAnswers(const char *display)
{
	const long long until = Ms() + answer;
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	const int fd = *display == '/' ? Local(display, false, until)
	               : runtime && *runtime ? Local(std::string(runtime) + "/" + display, false, until)
	                                     : -1;
	if (fd == -1)
		return false;
	// Object 1 is the display; the new callback is object 2. Messages are
	// in this machine's byte order: an object, then size << 16 | opcode.
	const uint32_t sync[] = {1, 12 << 16 | 0, 2};
	bool done = Send(fd, std::string(reinterpret_cast<const char *>(sync), sizeof sync), until);
	int n = 0;
	for (uint32_t head[2], body[64]; done; n++) {
		if (n == messages || !Receive(fd, head, sizeof head, until) || (head[1] >> 16) < 8 ||
		    (head[1] >> 16) > 8 + sizeof body || !Receive(fd, body, (head[1] >> 16) - 8, until) ||
		    head[0] == 1)
			done = false;  // closed, silent, chattering, too long, or an error event
		else if (head[0] == 2)
			break;
	}
	close(fd);
	return done;
}

} // namespace

bool Desktop()
{
	const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
	return (wayland && *wayland && WaylandAnswers(wayland)) || (x && *x && XLetsIn(x));
}

#endif
