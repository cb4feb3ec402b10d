// Two runs at once under Wine, through one path or two to the Textures
// folder (copy.cpp's lock): each says the truth, and the car ends with one
// design whole.
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// Applies design 2 (IV) from the switcher's folder first, and design 3 (V)
// from second once between returns, the two runs at once: each must say
// that it changed the design, and leave nothing beside Screen.ptx in the
// Textures folder at textures. What Screen.ptx holds after both.
string Pair(const string &textures, const string &first, const string &second,
            const std::function<void()> &between)
{
	Outcome one, two;
	std::thread run([&] { one = Switch("1\n2\n2\nn\n", {}, first); });
	between();
	two = Switch("1\n2\n3\nn\n", {}, second);
	run.join();
	for (const Outcome *o : {&one, &two}) {
		EXPECT_EQ(o->status, 0) << o->out;
		EXPECT_TRUE(Has(o->out, "Design changed successfully!")) << o->out;
	}
	EXPECT_EQ(Files(textures), std::vector<string>{"Screen.ptx"});
	return Slurp(textures + "/Screen.ptx");
}

// Two runs at once from the switcher's folders first and second into the
// Textures folder at textures: once with the second started while the
// first one's COPY is held still, longer than the second would wait for
// any file, then rounds times at random moments up to 200 ms apart. The
// car ends with one design whole, and after the first case with the second
// run's design.
void Race(const string &textures, const string &first, const string &second, int rounds)
{
	const string iv = string(32 << 20, 'i'), v = string(32 << 20, 'v');
	const string one = first + "/files/ZK7/Ostrivane/IV.ptx";
	ASSERT_TRUE(Put(second + "/files/ZK7/Ostrivane/V.ptx", v)) << NOT_READY;
	{
		SCOPED_TRACE("the second starts while the first one's COPY is held");
		// Sparse: it takes no room, and COPY writes every byte all the same,
		// for seconds.
		ASSERT_EQ(truncate(one.c_str(), 2LL << 30), 0) << NOT_READY;
		Outcome a, b;
		std::atomic<bool> ended{false};
		bool early = false;
		std::thread run([&] { a = Switch("1\n2\n2\nn\n", {}, first); });
		const pid_t copy = Interpreter(first);
		if (copy != -1 && kill(copy, SIGSTOP) == 0) {
			// The second must wait for the first, and not end before it,
			// however long the first takes: here 25 s, more than a run
			// waits for a file another holds.
			std::thread other([&] {
				b = Switch("1\n2\n3\nn\n", {}, second);
				ended = true;
			});
			early = WaitUntil("the second run ends", 25, [&] { return ended.load(); }, 0.01);
			// A second run that ended meanwhile did not wait: the first
			// one's COPY ends here rather than write its 2 GiB.
			kill(copy, early ? SIGKILL : SIGCONT);
			other.join();
		}
		run.join();
		ASSERT_NE(copy, -1) << "the first run's COPY did not begin within 60 s";
		EXPECT_FALSE(early) << "the second run did not wait for the first:\n" << b.out;
		for (const Outcome *o : {&a, &b}) {
			EXPECT_EQ(o->status, 0) << o->out;
			EXPECT_TRUE(Has(o->out, "Design changed successfully!")) << o->out;
		}
		EXPECT_EQ(Files(textures), std::vector<string>{"Screen.ptx"});
		EXPECT_TRUE(Slurp(textures + "/Screen.ptx") == v) << "not the second run's design, whole";
	}
	// A failure seen already, the runs' clash or another: the rounds
	// would only say it again.
	if (::testing::Test::HasFailure())
		return;
	ASSERT_TRUE(Put(one, iv)) << NOT_READY;
	std::mt19937 pick(std::random_device{}());
	for (int round = 0; round < rounds; round++) {
		const int apart = std::uniform_int_distribution<int>(0, 200)(pick);
		SCOPED_TRACE("started " + std::to_string(apart) + " ms apart");
		const string now = Pair(textures, first, second, [&] { usleep(apart * 1000); });
		EXPECT_TRUE(now == iv || now == v) << "torn";
	}
}

// Two switchers in one game, each applying another design at nearly the
// same moment: the second waits until the first has copied, then copies
// its own. Each says the truth, the car ends with one design whole, and
// nothing is left beside it.
TEST(Wine, TwoAtOnce)
{
	if (!Room(6ULL << 30))
		GTEST_SKIP() << "skipped here: less than 6 GiB free in /tmp";
	TempGame g(true);
	Race(g.root + textures, g.root + "/Switcher", g.root + "/Switcher", 10);
}

// The same, with the second switcher reaching the Textures folder by
// another path: a bind mount of the game's Autos folder, as a second drive
// letter, a junction or a share of the same disk gives on Windows.
TEST(Wine, TwoPathsOneFolder)
{
	if (!Mountable())
		GTEST_SKIP() << "skipped here: a bind mount needs root";
	if (!Room(6ULL << 30))
		GTEST_SKIP() << "skipped here: less than 6 GiB free in /tmp";
	TempGame g(true);
	// other/Switcher beside other/Autos, which is the game's Autos.
	const string other = g.root + "/other";
	struct Mount {
		string at;
		~Mount()
		{
			if (!at.empty() && system(("umount " + at).c_str()) != 0)
				fprintf(stderr, "could not unmount %s\n", at.c_str());
		}
	} view;
	ASSERT_EQ(system(("mkdir -p " + other + "/Autos && cp -a " + g.root + "/Switcher " + other +
	                  " && mount --bind " + g.root + "/Autos " + other + "/Autos")
	                         .c_str()),
	          0) << NOT_READY;
	view.at = other + "/Autos";
	Race(g.root + textures, g.root + "/Switcher", other + "/Switcher", 4);
}

} // namespace
