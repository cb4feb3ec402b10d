// The POSIX desktop's opener for real, with a stand-in xdg-open on PATH and
// sockets of the test's own for the display servers.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder.h"
#include "game.h"
#include "switcher.h"

namespace {

using std::string;

using Opener = InGame;

// The opener is taken from PATH and handed the picture's path. It says at
// once when it finds no program for the picture; one that goes on has
// started a viewer. Without a desktop that answers, named by DISPLAY or
// WAYLAND_DISPLAY, no opener is started.
TEST_F(Opener, StartsOnlyWhereItCanShow)
{
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.jpg", "jpeg")) << NOT_READY;
	ASSERT_EQ(mkdir("bin", 0755), 0) << NOT_READY;
	ASSERT_EQ(mkdir("run", 0700), 0) << NOT_READY;
	const string opened = root + "/opened";
	const KeptEnvironment kept({"PATH", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"});
	// An X server's socket for display :N, in the abstract namespace, where
	// it leaves nothing on the machine; and the display after it, where no
	// server listens. A compositor's socket in the run's runtime folder.
	int number = 3000 + getpid() % 20000;
	std::unique_ptr<Listener> x;
	for (int tries = 0; tries < 1000; tries++, number += 2) {
		x = std::make_unique<Listener>("@/tmp/.X11-unix/X" + std::to_string(number));
		Listener next("@/tmp/.X11-unix/X" + std::to_string(number + 1));
		if (x->fd != -1 && next.fd != -1)
			break;
	}
	ASSERT_NE(x->fd, -1) << NOT_READY "no free pair of display numbers";
	const string on = ":" + std::to_string(number), off = ":" + std::to_string(number + 1) + ".0";
	Listener wayland(root + "/Switcher/run/wayland-test");
	ASSERT_NE(wayland.fd, -1);
	struct {
		const char *name;
		const char *opener;  // the script's end, after it notes its arguments
		std::vector<string> desktop;  // DISPLAY, WAYLAND_DISPLAY; "-" unset
		const char *picture;
		int err;
		string bad;
		bool started;
	} cases[] = {
		{"a viewer on X", "exit 0", {on, "-"}, "V", 0, "", true},
		{"a viewer on Wayland", "exit 0", {"-", "wayland-test"}, "V", 0, "", true},
		{"Wayland's socket by its path", "exit 0", {"-", root + "/Switcher/run/wayland-test"}, "V", 0,
		 "", true},
		{"a viewer still open", "/bin/sleep 10", {on, "-"}, "V", 0, "", true},
		{"no program for the picture", "exit 3", {on, "-"}, "V", ENOEXEC,
		 "files/ZK7/Ostrivane/V.jpg", true},
		{"no opener at all", nullptr, {on, "-"}, "V", NOOPENER, "files/ZK7/Ostrivane/V.jpg", false},
		{"no desktop", "exit 0", {"", "-"}, "V", NODESKTOP, "files/ZK7/Ostrivane/V.jpg", false},
		{"no server behind DISPLAY", "exit 0", {off, "-"}, "V", NODESKTOP,
		 "files/ZK7/Ostrivane/V.jpg", false},
		{"no compositor behind WAYLAND_DISPLAY", "exit 0", {"-", "wayland-9"}, "V", NODESKTOP,
		 "files/ZK7/Ostrivane/V.jpg", false},
		{"no picture", "exit 0", {on, "-"}, "N", ENOENT, "files/ZK7/Ostrivane/N.jpg", false},
	};
	// Only the stand-in: not the machine's own opener.
	setenv("PATH", (root + "/Switcher/bin").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (root + "/Switcher/run").c_str(), 1);
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		unlink(opened.c_str());
		unlink("bin/xdg-open");
		if (k.opener) {
			ASSERT_TRUE(PutOpener("bin", opened, k.opener));
		}
		for (int i = 0; i < 2; i++)
			if (k.desktop[i] != "-")
				setenv(i ? "WAYLAND_DISPLAY" : "DISPLAY", k.desktop[i].c_str(), 1);
			else
				unsetenv(i ? "WAYLAND_DISPLAY" : "DISPLAY");

		string bad;
		const string show = string(R"(CALL "files\ZK7\Ostrivane\)") + k.picture + ".jpg\"";
		const double t0 = Clock();
		EXPECT_EQ(Show(show.c_str(), bad), k.err);
		// It watches the opener for 2 s; the viewer stays open for 10.
		EXPECT_LT(Clock() - t0, 8.0) << "waited for the viewer to close";
		if (k.err) {
			EXPECT_EQ(bad, k.bad);
		}
		for (int i = 0; i < 100 && k.started && access(opened.c_str(), F_OK) != 0; i++)
			usleep(50000);
		EXPECT_EQ(Slurp(opened), k.started ? "files/ZK7/Ostrivane/V.jpg\n" : "");
	}
}

} // namespace
