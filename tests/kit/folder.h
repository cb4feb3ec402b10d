// A test that runs in the switcher's folder of a game of its own, as a
// player runs the switcher, and calls the platform directly.
#ifndef FOLDER_H
#define FOLDER_H

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"

class InGame : public ::testing::Test {
protected:
	void SetUp() override
	{
		root = MakeGame(false);
		ASSERT_EQ(getcwd(home, sizeof home), home);
		ASSERT_EQ(chdir((root + "/Switcher").c_str()), 0);
	}
	void TearDown() override
	{
		ASSERT_EQ(chdir(home), 0);
		EXPECT_TRUE(RemoveGame(root));
	}
	std::string root;
	char home[4096];
};

#endif
