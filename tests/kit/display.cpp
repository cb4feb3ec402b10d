// A display server of the test's own at a local socket (display.h).
#include "display.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
		if (setresgid(owner, owner, owner) != 0 || setresuid(owner, owner, owner) != 0 || listen(fd, 8) != 0 ||
		    write(ready[1], "", 1) != 1)
			_exit(1);
		close(ready[0]);
		close(ready[1]);
	}
	// The server: a client at a time, for as long as the test wants it.
	for (int client; (client = accept(fd, nullptr, nullptr)) != -1;) {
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
	if (pid > 0) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (fd != -1)
		close(fd);
}
