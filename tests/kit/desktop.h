// A desktop of the test's own: an X server (Xvfb) on a display no other
// test has, with a home and XDG folders of its own in which feh is the
// viewer for JPEG pictures, so nothing on the machine changes; and the
// fixture of the tests that need one, which skips where its tools are
// missing.
#ifndef DESKTOP_H
#define DESKTOP_H

#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "game.h"

struct Desktop {
	std::string home;
	std::string display;
	std::string dead;  // a display that no X server answers
	pid_t server = -1;
	std::vector<std::string> env;  // NAME=VALUE for a program on this desktop

	Desktop();
	~Desktop();
	Desktop(const Desktop &) = delete;
	Desktop &operator=(const Desktop &) = delete;
	// A command line run on this desktop.
	std::string In(const std::string &command) const;
	// The first window whose name matches, once it shows; "" after seconds.
	std::string Window(const std::string &name, double seconds = 20) const;
	// How far the window's picture is from the picture in file: ImageMagick's
	// normalized root mean square error, 0 for the same.
	double Distance(const std::string &window, const std::string &file) const;
};

class OnADesktop : public ::testing::Test {
protected:
	void SetUp() override
	{
		int st;
		Shell("for t in Xvfb xdotool xwininfo feh xdg-open xdg-mime import compare xterm; do "
		      "command -v $t >/dev/null || { echo $t; exit 1; }; done",
		      &st);
		if (st != 0)
			GTEST_SKIP() << "skipped here: needs Xvfb, xdotool, x11-utils, feh, xdg-utils, "
			                "ImageMagick and xterm (scripts/setup installs them)";
		ASSERT_FALSE(desktop.display.empty()) << NOT_READY "Xvfb did not start";
	}
	Desktop desktop;
};

#endif
