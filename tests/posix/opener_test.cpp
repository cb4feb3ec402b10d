// The POSIX picture for real, called directly: a stand-in xdg-open on PATH,
// and display servers of the test's own (Server, display.h) that let a client
// in, refuse it, close at once, never answer or misbehave.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder.h"
#include "display.h"
#include "game.h"
#include "switcher.h"

namespace {

using std::string;

// A case: the displays there are, the stand-in opener, and what Show says.
struct Case {
	const char *name;
	const char *opener;  // the stand-in's end, after it notes its arguments; nullptr: none
	int x = -1;          // the X server at DISPLAY (a Server::Kind), -1 for none
	int wayland = -1;    // the compositor at WAYLAND_DISPLAY, -1 for none
	// DISPLAY and WAYLAND_DISPLAY where no server of the test's is there;
	// run/... is the compositor's socket by its absolute path.
	const char *display = "", *compositor = "";
	const char *picture = "V";
	int err = 0;
	bool started = false;  // whether the opener was started
	const char *path = "bin";  // PATH: "bin" for the stand-in's folder, by its absolute path
};

void PrintTo(const Case &k, std::ostream *os)
{
	*os << k.name;
}

class Opener : public InGame, public ::testing::WithParamInterface<Case> {};

// The opener is found on PATH, in its absolute folders only, and handed the
// picture's path. A failure it says within the time it takes to fail on a
// busy machine is no program for the picture; one that goes on has started a
// viewer. Where no display named by DISPLAY or WAYLAND_DISPLAY lets a client
// in (none there, one that refuses, closes or says nothing), no opener is
// started.
TEST_P(Opener, StartsOnlyWhereItCanShow)
{
	const Case &k = GetParam();
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.jpg", "jpeg")) << NOT_READY;
	ASSERT_EQ(mkdir("bin", 0755), 0) << NOT_READY;
	ASSERT_EQ(mkdir("run", 0700), 0) << NOT_READY;
	const string opened = root + "/opened";
	const KeptEnvironment kept({"PATH", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"});
	// An X server's socket for display :N, in the abstract namespace, where
	// it leaves nothing on the machine; a compositor's in the run's runtime
	// folder.
	std::unique_ptr<Server> x, wayland;
	string display = k.display;
	for (int n = 3000 + getpid() % 20000, tries = 0; k.x != -1 && tries < 1000; n++, tries++) {
		x = std::make_unique<Server>("@/tmp/.X11-unix/X" + std::to_string(n), Server::Kind(k.x));
		display = ":" + std::to_string(n) + ".0";
		if (x->fd != -1)
			break;
	}
	ASSERT_TRUE(k.x == -1 || x->fd != -1) << NOT_READY "no free display number";
	if (k.wayland != -1) {
		wayland = std::make_unique<Server>(root + "/Switcher/run/wayland-test", Server::Kind(k.wayland));
		ASSERT_NE(wayland->fd, -1) << NOT_READY;
	}
	if (k.opener) {
		ASSERT_TRUE(PutOpener("bin", opened, k.opener)) << NOT_READY;
	}
	// Only the stand-in: not the machine's own opener. The stand-in's
	// folder by its absolute path, unless the case names others.
	const string path = string(k.path) == "bin" ? root + "/Switcher/bin" : k.path;
	const string compositor = string(k.compositor).rfind("run/", 0) == 0 ? root + "/Switcher/" + k.compositor
	                                                                     : k.compositor;
	setenv("PATH", path.c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (root + "/Switcher/run").c_str(), 1);
	setenv("DISPLAY", display.c_str(), 1);
	setenv("WAYLAND_DISPLAY", compositor.c_str(), 1);

	string bad;
	const string show = ShowLine(k.picture);
	const double t0 = Clock();
	EXPECT_EQ(Show(show.c_str(), bad), k.err);
	// The viewer stays open for 60 s.
	EXPECT_LT(Clock() - t0, 30.0) << "waited for the viewer to close";
	if (k.err) {
		EXPECT_EQ(bad, string("files/ZK7/Ostrivane/") + k.picture + ".jpg");
	}
	if (k.started) {
		EXPECT_TRUE(WaitUntil("the opener is given the picture", 5,
		                      [&] { return access(opened.c_str(), F_OK) == 0; }, 0.05));
	}
	EXPECT_EQ(Slurp(opened), k.started ? "files/ZK7/Ostrivane/V.jpg\n" : "");
}

const Case cases[] = {
	{.name = "a_viewer_on_X", .opener = "exit 0", .x = Server::X, .started = true},
	{.name = "a_viewer_on_Wayland", .opener = "exit 0", .wayland = Server::WAYLAND,
	 .compositor = "wayland-test", .started = true},
	{.name = "Wayland_by_its_path", .opener = "exit 0", .wayland = Server::WAYLAND,
	 .compositor = "run/wayland-test", .started = true},
	{.name = "a_viewer_still_open", .opener = "/bin/sleep 60", .x = Server::X, .started = true},
	{.name = "no_program_for_the_picture", .opener = "exit 3", .x = Server::X, .err = ENOEXEC,
	 .started = true},
	// xdg-open fails slowly on a desktop it can't use, later still on a
	// busy machine.
	{.name = "no_program_said_late", .opener = "/bin/sleep 3; exit 3", .x = Server::X, .err = ENOEXEC,
	 .started = true},
	{.name = "no_opener_at_all", .opener = nullptr, .x = Server::X, .err = NOOPENER},
	// A downloaded game's folder may hold a program of that name: PATH's
	// entries that name the folder the run works in are never searched.
	{.name = "only_relative_PATH_entries", .opener = "exit 0", .x = Server::X, .err = NOOPENER,
	 .path = "bin::."},
	{.name = "no_desktop", .opener = "exit 0", .err = NODESKTOP},
	{.name = "no_server_behind_DISPLAY", .opener = "exit 0", .display = ":2999", .err = NODESKTOP},
	{.name = "an_X_server_that_refuses_the_client", .opener = "exit 0", .x = Server::REFUSING,
	 .err = NODESKTOP},
	{.name = "an_X_socket_that_closes_at_once", .opener = "exit 0", .x = Server::CLOSING, .err = NODESKTOP},
	{.name = "an_X_socket_that_never_answers", .opener = "exit 0", .x = Server::SILENT, .err = NODESKTOP},
	{.name = "no_compositor_behind_WAYLAND_DISPLAY", .opener = "exit 0", .compositor = "wayland-9",
	 .err = NODESKTOP},
	{.name = "a_Wayland_socket_that_never_answers", .opener = "exit 0", .wayland = Server::SILENT,
	 .compositor = "wayland-test", .err = NODESKTOP},
	{.name = "no_picture", .opener = "exit 0", .x = Server::X, .picture = "N", .err = ENOENT},
};

INSTANTIATE_TEST_SUITE_P(Show, Opener, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return string(i.param.name); });

// A display server that misbehaves, or an authority file that is no plain
// file or is huge, holds no run: Show ends within the case's bound, with
// the opener started where the X server lets a client in, and no desktop
// where the compositor never answers as it should. Show runs in a child,
// which the test ends if it runs past the bound.
struct Bounded {
	const char *name;
	int x = -1, wayland = -1;    // the server at DISPLAY, at WAYLAND_DISPLAY (Server::Kind)
	const char *authority = "";  // XAUTHORITY: "", or one of zero, fifo, folder, cookie, big (a cookie late)
	double bound;                // seconds
	int err;
	bool foreign = false;        // the X server another user's (nobody's), as root can make it
	bool path = false;           // the X server at a socket's path that DISPLAY names, not at :N
};

void PrintTo(const Bounded &k, std::ostream *os)
{
	*os << k.name;
}

class Display : public InGame, public ::testing::WithParamInterface<Bounded> {};

TEST_P(Display, EndsWithinItsBound)
{
	const Bounded &k = GetParam();
	if (k.foreign && geteuid() != 0)
		GTEST_SKIP() << "skipped here: a server of another user needs root";
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.jpg", "jpeg")) << NOT_READY;
	ASSERT_EQ(mkdir("bin", 0755), 0) << NOT_READY;
	ASSERT_EQ(mkdir("run", 0700), 0) << NOT_READY;
	ASSERT_TRUE(PutOpener("bin", root + "/opened")) << NOT_READY;
	const KeptEnvironment kept({"PATH", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
	std::unique_ptr<Server> server;
	string display, number = "0";
	const int owner = k.foreign ? 65534 : -1;
	if (k.path) {
		server = std::make_unique<Server>(root + "/x:0", Server::Kind(k.x), owner);
		display = root + "/x:0";
	}
	for (int n = 3000 + getpid() % 20000, tries = 0; k.x != -1 && !k.path && tries < 1000; n++, tries++) {
		server = std::make_unique<Server>("@/tmp/.X11-unix/X" + std::to_string(n), Server::Kind(k.x), owner);
		display = ":" + std::to_string(n);
		number = std::to_string(n);
		if (server->fd != -1)
			break;
	}
	if (k.wayland != -1)
		server = std::make_unique<Server>(root + "/Switcher/run/wayland-test", Server::Kind(k.wayland));
	ASSERT_TRUE(server && server->fd != -1) << NOT_READY "no display of the test's";
	const string a = k.authority;
	string authority = a == "zero" ? "/dev/zero" : a == "folder" ? root : root + "/authority";
	if (a == "fifo") {
		ASSERT_EQ(mkfifo(authority.c_str(), 0600), 0) << NOT_READY;
	}
	if (a == "cookie" || a == "big") {
		// This machine's cookie for the display: a local entry, named by
		// the host's name, with each string counted in two bytes.
		char me[256] = "";
		ASSERT_EQ(gethostname(me, sizeof me - 1), 0) << NOT_READY;
		auto Counted = [](const string &text) { return string{char(text.size() >> 8), char(text.size())} + text; };
		// In a file of 10 MB, past 10 MB of entries of no name.
		ASSERT_TRUE(Put(authority, string(a == "big" ? 10 << 20 : 0, '\0') + string("\1\0", 2) + Counted(me) +
		                               Counted(number) + Counted("MIT-MAGIC-COOKIE-1") + Counted(Server::cookie)))
			<< NOT_READY;
	}
	setenv("PATH", (root + "/Switcher/bin").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (root + "/Switcher/run").c_str(), 1);
	setenv("DISPLAY", display.c_str(), 1);
	setenv("WAYLAND_DISPLAY", k.wayland != -1 ? "wayland-test" : "", 1);
	if (a.empty())
		unsetenv("XAUTHORITY");
	else
		setenv("XAUTHORITY", authority.c_str(), 1);

	int said[2];
	ASSERT_EQ(pipe(said), 0) << NOT_READY;
	const pid_t pid = fork();
	ASSERT_NE(pid, -1) << NOT_READY;
	if (pid == 0) {
		string bad;
		const int err = Show(ShowLine("V").c_str(), bad);
		_exit(write(said[1], &err, sizeof err) == sizeof err ? 0 : 1);
	}
	close(said[1]);
	struct pollfd p = {.fd = said[0], .events = POLLIN, .revents = 0};
	int err = 1 << 30;
	const bool ended = poll(&p, 1, static_cast<int>(k.bound * 1000)) == 1 &&
	                   read(said[0], &err, sizeof err) == sizeof err;
	close(said[0]);
	const int st = Reap(pid, ended ? 10 : 0);
	ASSERT_TRUE(ended) << "Show did not end within " << k.bound << " s (status " << st << ")";
	EXPECT_EQ(err, k.err);
}

const Bounded bounded[] = {
	{.name = "events_of_another_object_each_half_second", .wayland = Server::STREAMING, .bound = 10,
	 .err = NODESKTOP},
	{.name = "an_oversized_event", .wayland = Server::OVERSIZED, .bound = 5, .err = NODESKTOP},
	{.name = "an_error_event", .wayland = Server::ERROR, .bound = 5, .err = NODESKTOP},
	{.name = "authority_dev_zero", .x = Server::X, .authority = "zero", .bound = 10, .err = 0},
	{.name = "authority_a_fifo", .x = Server::X, .authority = "fifo", .bound = 10, .err = 0},
	{.name = "authority_a_folder", .x = Server::X, .authority = "folder", .bound = 10, .err = 0},
	// Only its first 64 KiB are read: a cookie past them is not found.
	{.name = "authority_of_10_MB_a_cookie_past_64_KiB", .x = Server::COOKIE, .authority = "big", .bound = 10,
	 .err = NODESKTOP},
	// The cookie goes to the player's own server, and to no other user's:
	// not at the abstract name, which anyone may hold (the socket's path
	// is tried in its place, and there is none), nor at a socket's path.
	{.name = "the_cookie_to_the_player_s_server", .x = Server::COOKIE, .authority = "cookie", .bound = 10,
	 .err = 0},
	{.name = "foreign_abstract_name", .x = Server::X, .authority = "cookie", .bound = 10, .err = NODESKTOP,
	 .foreign = true},
	{.name = "foreign_server_at_a_path", .x = Server::BARE, .authority = "cookie", .bound = 10, .err = 0,
	 .foreign = true, .path = true},
};

INSTANTIATE_TEST_SUITE_P(Show, Display, ::testing::ValuesIn(bounded),
                         [](const ::testing::TestParamInfo<Bounded> &i) { return string(i.param.name); });

} // namespace
