// The heal under Wine (heal.cpp): a switch interrupted (killed, held past
// a run, cut by a power cut) and the next run that settles it, switching
// or failing; and what a run can't prove its own, which it leaves.
#include <memory>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// A switch that did not end as it should, and what may have come since:
// each leaves a file of the run's own beside Screen.ptx, the old texture
// set aside or the mark that there was none, which a next run settles
// before it does its own work.
struct Interruption {
	const char *name;
	// Arranges the game at root as a switch to design 2 (IV) that was
	// interrupted leaves it; a program that still holds a file then goes
	// in holder.
	void (*interrupt)(const string &root, std::unique_ptr<Helper> &holder);
	const char *healed;  // Screen.ptx once a failing run has settled it; nullptr: none
	bool held = false;   // the game holds Screen.ptx: a next run changes nothing, and says so
};

// Ended at once, with its interpreter, while COPY writes: what it leaves in
// the Textures folder, left.
void Kill(const string &root, const std::vector<string> &left)
{
	Outcome o;
	ASSERT_NO_FATAL_FAILURE(KillMidCopy(root, false, o));
	EXPECT_FALSE(Has(o.out, "successfully")) << o.out;
	EXPECT_LT(Size(root + screen), 16LL << 30) << "not in mid-copy";
	EXPECT_EQ(Files(root + textures), left);
}

void Killed(const string &root, std::unique_ptr<Helper> &)
{
	Kill(root, {"Screen.ptx", leftover});
}

// The first switch of a game that had no texture, killed.
void KilledFirst(const string &root, std::unique_ptr<Helper> &)
{
	ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY;
	Kill(root, {"Screen.ptx", marked});
}

// A good COPY, whose old texture a program (a scanner, a backup) holds,
// sharing only reading, longer than the run waits for it: the design is
// changed all the same, and the old texture stays beside it.
void HeldAfter(const string &root, std::unique_ptr<Helper> &)
{
	Helper scanner({getenv("SWITCHER_SCANNER"), root + textures, leftover, "8000"}, "watching");
	ASSERT_TRUE(scanner.ready) << NOT_READY "scanner.exe did not start: " << scanner.why;
	const Outcome o = Switch("1\n2\n2\nn\n", {}, root + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, done)) << o.out;
	EXPECT_EQ(Slurp(root + screen), "texture IV");
	EXPECT_EQ(Files(root + textures), (std::vector<string>{"Screen.ptx", leftover}));
}

// A COPY cut short by a size limit, whose half-written texture a program
// holds longer than the run waits to put the old one back: the run says
// so, naming that file, and the old texture waits beside it.
void HeldTorn(const string &root, std::unique_ptr<Helper> &)
{
	ASSERT_TRUE(Put(root + assets + "IV.ptx", string(16 << 20, 'i'))) << NOT_READY;
	Helper scanner({getenv("SWITCHER_SCANNER"), root + textures, "Screen.ptx", "25000", "later"},
	               "watching");
	ASSERT_TRUE(scanner.ready) << NOT_READY "scanner.exe did not start: " << scanner.why;
	const Outcome o = Switch("1\n2\n2\nn\n", {}, root + "/Switcher", 8 << 20);
	EXPECT_EQ(o.status, 2) << o.out;
	EXPECT_TRUE(Has(o.out, failed + "In use by another program\r\n"
	                                "The old texture waits beside it: close the program that has the "
	                                "file named above open, then run the switcher again, which puts the "
	                                "old texture back first.\r\n"))
		<< o.out;
	EXPECT_EQ(Files(root + textures), (std::vector<string>{"Screen.ptx", leftover}));
	EXPECT_EQ(Slurp(root + textures + "/" + leftover), "original");
}

// Ended after the old texture was set aside and before COPY made the new
// file, or between the two steps of a put-back: no texture in place, the
// old one beside. Made by hand: no kill can be timed to land there.
void SetAside(const string &root)
{
	ASSERT_EQ(rename((root + screen).c_str(), (root + textures + "/" + leftover).c_str()), 0)
		<< NOT_READY;
}

void Unplaced(const string &root, std::unique_ptr<Helper> &)
{
	SetAside(root);
}

// The old texture set aside, and texture in place, as a cut COPY or the
// player left it. Made by hand: a cut can't be timed to leave each.
void Beside(const string &root, const string &texture)
{
	ASSERT_NO_FATAL_FAILURE(SetAside(root));
	ASSERT_TRUE(Put(root + screen, texture)) << NOT_READY;
}

// What a power cut leaves where NTFS had not yet written the end of the
// file: as long as the design, its tail zeros.
void TailZeroed(const string &root, std::unique_ptr<Helper> &)
{
	Beside(root, string("textu") + string(5, '\0'));
}

void FirstHalf(const string &root, std::unique_ptr<Helper> &)
{
	Beside(root, "textu");
}

void WholeDesign(const string &root, std::unique_ptr<Helper> &)
{
	Beside(root, "texture IV");
}

// The texture the player put back since, a backup or the game's own:
// shorter than the designs, so that only its bytes tell it from a part of
// one.
void PlayersOwn(const string &root, std::unique_ptr<Helper> &)
{
	Beside(root, "my own");
}

// The game holds the whole design, sharing only reading, sharing nothing,
// or sharing nothing for a few seconds: a next run must read it to tell it
// whole, and flush it before the old texture goes.
void Hold(const string &root, std::unique_ptr<Helper> &holder, const string &how)
{
	ASSERT_NO_FATAL_FAILURE(WholeDesign(root, holder));
	std::vector<string> argv = {getenv("SWITCHER_HOLD"), root + screen};
	if (!how.empty())
		argv.push_back(how);
	holder = std::make_unique<Helper>(argv, "held");
	ASSERT_TRUE(holder->ready) << NOT_READY "hold.exe did not start: " << holder->why;
}

void HeldReading(const string &root, std::unique_ptr<Helper> &holder)
{
	Hold(root, holder, "read");
}

void Held(const string &root, std::unique_ptr<Helper> &holder)
{
	Hold(root, holder, "");
}

void HeldAWhile(const string &root, std::unique_ptr<Helper> &holder)
{
	Hold(root, holder, "4000");
}

// The look-ahead's file, which a power cut leaves: the run holds it open
// only to see whether the folder takes a file.
void Probed(const string &root, std::unique_ptr<Helper> &)
{
	ASSERT_TRUE(Put(root + textures + "/Screen.ptx.screen-switcher-probe", "")) << NOT_READY;
}

const Interruption interruptions[] = {
	{.name = "killed_mid_copy", .interrupt = Killed, .healed = "original"},
	{.name = "killed_in_a_first_switch", .interrupt = KilledFirst, .healed = nullptr},
	{.name = "killed_with_no_texture_in_place", .interrupt = Unplaced, .healed = "original"},
	{.name = "old_texture_held_after_a_good_copy", .interrupt = HeldAfter, .healed = "texture IV"},
	{.name = "torn_texture_held_after_a_failed_copy", .interrupt = HeldTorn, .healed = "original"},
	{.name = "whole_design", .interrupt = WholeDesign, .healed = "texture IV"},
	{.name = "whole_design_with_its_tail_zeroed", .interrupt = TailZeroed, .healed = "original"},
	{.name = "first_half_of_a_design", .interrupt = FirstHalf, .healed = "original"},
	{.name = "the_player_s_own_texture", .interrupt = PlayersOwn, .healed = "my own"},
	{.name = "whole_design_the_game_holds_sharing_reading", .interrupt = HeldReading,
	 .healed = "texture IV", .held = true},
	{.name = "whole_design_the_game_holds", .interrupt = Held, .healed = "texture IV", .held = true},
	{.name = "whole_design_the_game_holds_a_while", .interrupt = HeldAWhile, .healed = "texture IV"},
	{.name = "look_ahead_file_of_a_power_cut", .interrupt = Probed, .healed = "original"},
};

void PrintTo(const Interruption &k, std::ostream *os)
{
	*os << k.name;
}

// After each interruption the next run, whether it switches or fails,
// leaves one texture whole and nothing beside it: the old one put back
// where the interrupted COPY left part of a design, else the one in place,
// the design or the player's own. A run that fails changes the texture
// only where it was torn. Where the game holds it, no run changes a thing.
class Interrupted : public ::testing::TestWithParam<std::tuple<Interruption, bool>> {};

TEST_P(Interrupted, TheNextRunHeals)
{
	const auto &[k, fails] = GetParam();
	TempGame g(true);
	std::unique_ptr<Helper> holder;
	ASSERT_NO_FATAL_FAILURE(k.interrupt(g.root, holder));
	// Fails for a design's file that a broken unpacking left empty: still
	// there to tell a texture by.
	if (fails) {
		ASSERT_TRUE(Put(g.root + assets + "V.ptx", "")) << NOT_READY;
	}
	const Outcome o = Switch("1\n2\n3\nn\n", {}, g.root + "/Switcher");
	holder.reset();
	if (k.held) {
		EXPECT_EQ(o.status, 2) << o.out;
		EXPECT_TRUE(Has(o.out, "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: In use by another "
		                       "program\r\nClose the game, then run the switcher again.\r\n"))
			<< o.out;
		EXPECT_EQ(Slurp(g.root + screen), k.healed);
		EXPECT_EQ(Files(g.root + textures), (std::vector<string>{"Screen.ptx", leftover}));
		return;
	}
	if (fails) {
		EXPECT_EQ(o.status, 2) << o.out;
		EXPECT_TRUE(Has(o.out, "files\\ZK7\\Ostrivane\\V.ptx: Empty file")) << o.out;
		if (!k.healed) {
			EXPECT_EQ(Files(g.root + textures), std::vector<string>{});
			return;
		}
		EXPECT_EQ(Slurp(g.root + screen), k.healed);
	} else {
		EXPECT_EQ(o.status, 0) << o.out;
		EXPECT_TRUE(Has(o.out, "Design changed successfully!")) << o.out;
		EXPECT_EQ(Slurp(g.root + screen), "texture V");
	}
	EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
}

INSTANTIATE_TEST_SUITE_P(Wine, Interrupted,
                         ::testing::Combine(::testing::ValuesIn(interruptions), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Interruption, bool>> &i) {
	                         return string(std::get<0>(i.param).name) +
	                                (std::get<1>(i.param) ? "_then_a_failed_run" : "_then_a_switch");
                         });

// What a run finds beside Screen.ptx and can't prove its own to settle,
// it leaves: links at the names of the run's own, through which Wine would
// delete or move a file outside the game, and part of a design that is no
// longer there to compare with, which would look like the player's own.
// (Windows changes a link itself, never what it leads to.)
TEST(Wine, LeavesWhatItCantProveItsOwn)
{
	const string outside = "precious, outside the game";
	{
		SCOPED_TRACE("a link at the look-ahead's name");
		TempGame g(true);
		ASSERT_TRUE(Put(g.root + "/precious", outside)) << NOT_READY;
		ASSERT_EQ(symlink((g.root + "/precious").c_str(),
		                  (g.root + textures + "/Screen.ptx.screen-switcher-probe").c_str()),
		          0)
			<< NOT_READY;
		const Outcome o = Switch("1\n2\n2\nn\n", {}, g.root + "/Switcher");
		EXPECT_EQ(o.status, 0) << o.out;
		EXPECT_EQ(Slurp(g.root + "/precious"), outside);
	}
	{
		SCOPED_TRACE("a link at the old texture's name");
		TempGame g(true);
		ASSERT_TRUE(Put(g.root + "/precious", outside)) << NOT_READY;
		ASSERT_TRUE(Put(g.root + screen, "texture IV")) << NOT_READY;
		ASSERT_EQ(symlink((g.root + "/precious").c_str(), (g.root + textures + "/" + leftover).c_str()), 0)
			<< NOT_READY;
		const Outcome o = Switch("1\n2\n3\nn\n", {}, g.root + "/Switcher");
		EXPECT_EQ(o.status, 2) << o.out;
		EXPECT_TRUE(Has(o.out, "Textures\\" + leftover + ": A link to another file\r\n")) << o.out;
		EXPECT_EQ(Slurp(g.root + "/precious"), outside);
		EXPECT_EQ(Slurp(g.root + screen), "texture IV");
	}
	{
		SCOPED_TRACE("a design that is gone");
		TempGame g(true);
		ASSERT_NO_FATAL_FAILURE(SetAside(g.root));
		ASSERT_TRUE(Put(g.root + screen, "texture V")) << NOT_READY;
		ASSERT_EQ(unlink((g.root + assets + "V.ptx").c_str()), 0) << NOT_READY;
		const Outcome o = Switch("1\n2\n2\nn\n", {}, g.root + "/Switcher");
		EXPECT_EQ(o.status, 2) << o.out;
		EXPECT_TRUE(Has(o.out, "files\\ZK7\\Ostrivane\\V.ptx: No such file or folder")) << o.out;
		EXPECT_EQ(Slurp(g.root + screen), "texture V");
		EXPECT_EQ(Files(g.root + textures), (std::vector<string>{"Screen.ptx", leftover}));
	}
}

} // namespace
