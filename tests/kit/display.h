// A stand-in display server for the tests of the picture's display probe.
#ifndef DISPLAY_H
#define DISPLAY_H

#include <string>

// A display server of the test's own at a local socket while it lasts: an
// X server that lets every client in, or refuses it, a Wayland compositor
// that answers, or a socket that closes each connection at once, or one
// that never says a word; a compositor that never answers the round trip
// but sends events of another object, one each half second, or sends one
// event larger than any a client takes, or an error event before it
// answers; an X server that lets in only a client with the cookie, or only
// one with none. In Linux's abstract namespace, which leaves nothing on the
// disk, if path starts with '@'. Run as the user owner (root may), where
// one is given.
struct Server {
	enum Kind { X, REFUSING, WAYLAND, CLOSING, SILENT, STREAMING, OVERSIZED, ERROR, COOKIE, BARE };
	static constexpr const char *cookie = "0123456789abcdef";
	int fd = -1;     // -1 if the socket could not be made
	int pid = -1;    // the process that serves it
	Server(const std::string &path, Kind kind, int owner = -1);
	~Server();
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;
};

#endif
