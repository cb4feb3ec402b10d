// COPY made safe under Wine (copy.cpp): every trouble of Screen.ptx that
// the copy meets, as a table (links, limits, rights, holders, scanners,
// long paths, disks of their own), a hold that outlasts ten switches, and
// Ctrl+C on Wine's console while COPY writes.
#include <algorithm>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "wine.h"
#include "tmux.h"

namespace {

// A Screen.ptx in trouble, to which design 2 (GTA IV) is applied.
struct Trouble {
	const char *name;
	void (*arrange)(const string &game);
	string said;     // what the apply screen says
	string texture;  // Screen.ptx afterwards
	std::vector<string> files = {"Screen.ptx"};  // all in the Textures folder afterwards
	long limit = 0;  // on the size of the files the run writes
	const char *held = nullptr;  // a file in the game that a program holds open throughout
	// The names in the Textures folder that a scanner holds for a moment
	// each time one appears or changes.
	const char *scanned = nullptr;
	bool symlink = false;  // Screen.ptx stays one
	const char *attributes = "A";  // of Screen.ptx afterwards, as attrib shows them, if set
	string below = "";  // the folder below the test's own where the game lies
	// Run in a Japanese locale, whose ANSI code page (932) takes two bytes
	// for most letters.
	bool japanese = false;
	// Run without the right to read and write whatever a file's mode says
	// (root's), in a Wine prefix of its own, whose server has none either.
	bool modes = false;
};

void PrintTo(const Trouble &k, std::ostream *os)
{
	*os << k.name;
}

// A private Japanese locale in folder, for Wine, which needs the Unix
// locale to decode names: whether it could be made.
bool Japanese(const string &folder)
{
	return system(("localedef -i ja_JP -f UTF-8 " + folder + "/ja_JP.UTF-8 >/dev/null 2>&1").c_str()) == 0;
}

// Whatever happens, the car ends with the new texture, whole, or with
// exactly the old one and its attributes, no other file is written, and the
// screen says which and, when it failed, what to do.
void Apply(const Trouble &k)
{
	SCOPED_TRACE(k.name);
	TempGame g(true);
	const string root = g.root + k.below;
	if (!k.below.empty()) {
		ASSERT_EQ(system(("mkdir -p '" + root + "' && mv " + g.root + "/Switcher " + g.root +
		                  "/Autos '" + root + "'")
		                         .c_str()),
		          0) << NOT_READY;
	}
	ASSERT_NO_FATAL_FAILURE(k.arrange(root));
	std::unique_ptr<Helper> holder, scanner;
	if (k.held) {
		holder = std::make_unique<Helper>(std::vector<string>{getenv("SWITCHER_HOLD"), root + k.held},
		                                  "held");
		ASSERT_TRUE(holder->ready) << NOT_READY "hold.exe did not start: " << holder->why;
	}
	if (k.scanned) {
		scanner = std::make_unique<Helper>(
			std::vector<string>{getenv("SWITCHER_SCANNER"), root + textures, k.scanned, "3000"},
			"watching");
		ASSERT_TRUE(scanner->ready) << NOT_READY "scanner.exe did not start: " << scanner->why;
	}
	std::vector<string> env, wrapper;
	if (k.japanese) {
		ASSERT_TRUE(Japanese(g.root)) << NOT_READY "localedef could not make ja_JP.UTF-8";
		env = {"LOCPATH=" + g.root, "LC_ALL=ja_JP.UTF-8"};
	}
	std::unique_ptr<Prefix> prefix;
	if (k.modes) {
		prefix = std::make_unique<Prefix>(g.root);
		ASSERT_TRUE(prefix->ready) << NOT_READY "no Wine prefix of the case's own";
		env.push_back("WINEPREFIX=" + prefix->path);
		if (geteuid() == 0)
			wrapper = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all"};
	}
	Outcome o = Switch("1\n2\n2\nn\n", env, root + "/Switcher", k.limit, wrapper);
	prefix.reset();
	holder.reset();
	scanner.reset();

	EXPECT_TRUE(Has(o.out, k.said)) << o.out;
	EXPECT_EQ(o.status, k.said == done ? 0 : 2) << o.out;
	if (k.said != done) {
		EXPECT_FALSE(Has(o.out, "successfully")) << o.out;
	}
	EXPECT_EQ(Slurp(root + screen), k.texture);
	EXPECT_EQ(Files(root + textures), k.files);
	EXPECT_EQ(Slurp(root + assets + "V.ptx"), "texture V") << "written through a link";
	EXPECT_EQ(Files(root), (std::vector<string>{"Autos", "Switcher"})) << "a file out of the game";
	struct stat st;
	ASSERT_EQ(lstat((root + screen).c_str(), &st), 0);
	EXPECT_EQ(S_ISLNK(st.st_mode), k.symlink);
	if (k.said == done) {
		EXPECT_EQ(st.st_nlink, 1u);
	}
	if (k.attributes) {
		const string shown = Attributes(root);
		ASSERT_NE(shown, "") << NOT_READY "attrib did not start";
		EXPECT_EQ(shown, k.attributes);
	}
	// A disk of the case's own goes once the case is done.
	EXPECT_EQ(system(("! mountpoint -q '" + root + textures + "' || umount '" + root + textures + "'")
	                         .c_str()),
	          0);
}

// Every trouble of Screen.ptx that the copy meets.
std::vector<Trouble> Troubles()
{
	const string rights = "If the game lies in a protected folder such as Program Files, start "
	                      "the switcher as administrator; or clear the file's read-only flag.\r\n";
	const string linked = failed + "A link to another file\r\nPut a copy of the file it leads to "
	                               "in its place, or use the switcher built for this system.\r\n";
	std::vector<string> crowded = {"Screen.ptx", "Screen.ptx.old"};
	for (int i = 2; i < 100; i++)
		crowded.push_back("Screen.ptx.old" + std::to_string(i));
	std::sort(crowded.begin(), crowded.end());
	// A game whose texture lies at 262 characters from the drive's root,
	// Z:\ under Wine: more than the command interpreter takes.
	const string deep = "/" + string(262 - 2 - 40 - (Temp() + "/switcher-game.XXXXXX").size() - 1, 'd');
	// One at 169 characters, 100 of them Japanese letters: 269 bytes in
	// the Japanese ANSI code page, which the interpreter takes all the same.
	string japanese = "/";
	for (int i = 0; i < 101; i++)
		japanese += i == 50 ? "/" : "\u3042";

	return {
		// Mod managers put their files in place as links.
		{.name = "hard link to another design's texture",
		 .arrange = [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY;
			 ASSERT_EQ(link((root + assets + "V.ptx").c_str(), (root + screen).c_str()), 0) << NOT_READY;
		 },
		 .said = done, .texture = "texture IV"},
		// Wine moves and deletes what a symbolic link leads to, not the
		// link: the Windows build can't set it aside there.
		{.name = "symbolic link to another design's texture",
		 .arrange = [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY;
			 ASSERT_EQ(symlink((root + assets + "V.ptx").c_str(), (root + screen).c_str()), 0) << NOT_READY;
		 },
		 .said = linked, .texture = "texture V", .symlink = true, .attributes = nullptr},
		// COPY would write through them, out of the game.
		{.name = "symbolic link to nothing",
		 .arrange = [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY;
			 ASSERT_EQ(symlink((root + "/outside.ptx").c_str(), (root + screen).c_str()), 0) << NOT_READY;
		 },
		 .said = linked, .texture = "", .symlink = true, .attributes = nullptr},
		{.name = "symbolic link into a missing folder",
		 .arrange = [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY;
			 ASSERT_EQ(symlink((root + "/gone/Screen.ptx").c_str(), (root + screen).c_str()), 0) << NOT_READY;
		 },
		 .said = linked, .texture = "", .symlink = true, .attributes = nullptr},
		// COPY stops part way and may even say that it succeeded.
		{.name = "file size limit reached part way",
		 .arrange = [](const string &root) { ASSERT_TRUE(Put(root + assets + "IV.ptx", string(16 << 20, 'i'))) << NOT_READY; },
		 .said = failed + "Copied only in part\r\n"
		                  "Check that the disk has room and works, then run the switcher again.\r\n"
		                  "Press any key to continue.",
		 .texture = "original", .limit = 8 << 20},
		{.name = "read-only texture",
		 .arrange = [](const string &root) { ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0) << NOT_READY; },
		 .said = failed + "Permission denied\r\n" + rights, .texture = "original",
		 .attributes = "A    R"},
		// COPY carries the flag over; a later run would find the texture
		// read-only.
		{.name = "read-only design",
		 .arrange = [](const string &root) { ASSERT_EQ(chmod((root + assets + "IV.ptx").c_str(), 0444), 0) << NOT_READY; },
		 .said = done, .texture = "texture IV"},
		// Not the texture's rights at fault: the advice for reading.
		{.name = "a design the user can't read",
		 .arrange = [](const string &root) { ASSERT_EQ(chmod((root + assets + "IV.ptx").c_str(), 0), 0) << NOT_READY; },
		 .said = unapplied + "files\\ZK7\\Ostrivane\\IV.ptx: Permission denied\r\n"
		                     "Your user needs the right to read the file named above.\r\n",
		 .texture = "original", .modes = true},
		// A broken unpacking.
		{.name = "empty design",
		 .arrange = [](const string &root) { ASSERT_TRUE(Put(root + assets + "IV.ptx", "")) << NOT_READY; },
		 .said = unapplied + "files\\ZK7\\Ostrivane\\IV.ptx: Empty file\r\n"
		                     "The switcher's files are damaged: unpack its download again, then "
		                     "run it again.\r\n",
		 .texture = "original"},
		// Held for good, after the wait for a brief hold.
		{.name = "the game holds the texture", .arrange = [](const string &) {},
		 .said = failed + "In use by another program\r\n"
		                  "Close the game, then run the switcher again.\r\n",
		 .texture = "original", .held = "/Autos/ZK7_Ostrivane/Textures/Screen.ptx"},
		{.name = "a program holds the design", .arrange = [](const string &) {},
		 .said = unapplied + "files\\ZK7\\Ostrivane\\IV.ptx: In use by another program\r\n"
		                     "Close the program that has the file named above open, then run "
		                     "the switcher again.\r\n",
		 .texture = "original", .held = "/Switcher/files/ZK7/Ostrivane/IV.ptx"},
		// A scanner holds Screen.ptx when the copy begins and the new one
		// as COPY writes it; another the old one once it is set aside. Each
		// hold lasts 3 s, well within the switcher's wait, and long enough
		// for a busy machine's run to meet the first.
		{.name = "a scanner holds Screen.ptx, old and new", .arrange = [](const string &) {},
		 .said = done, .texture = "texture IV", .scanned = "Screen.ptx"},
		{.name = "a scanner holds the old texture set aside", .arrange = [](const string &) {},
		 .said = done, .texture = "texture IV", .scanned = "Screen.ptx.screen-switcher-old"},
		// What a failed COPY left is held when it is to be removed: the
		// old texture goes back all the same.
		{.name = "a scanner holds what a failed copy left",
		 .arrange = [](const string &root) { ASSERT_TRUE(Put(root + assets + "IV.ptx", string(16 << 20, 'i'))) << NOT_READY; },
		 .said = failed + "Copied only in part\r\n", .texture = "original", .limit = 8 << 20,
		 .scanned = "Screen.ptx"},
		// A run's old texture beside a whole design, held by a program past
		// the next run's wait: that run says so, and changes nothing.
		{.name = "a run's old texture held beside a whole design",
		 .arrange = [](const string &root) {
			 ASSERT_TRUE(Put(root + screen, "texture V")) << NOT_READY;
			 ASSERT_TRUE(Put(root + screen + ".screen-switcher-old", "original")) << NOT_READY;
		 },
		 .said = unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx.screen-switcher-old: "
		                     "In use by another program\r\nClose the program that has the file named "
		                     "above open, then run the switcher again.\r\n",
		 .texture = "texture V", .files = {"Screen.ptx", "Screen.ptx.screen-switcher-old"},
		 .held = "/Autos/ZK7_Ostrivane/Textures/Screen.ptx.screen-switcher-old"},
		// A player's own old copies, by the names other tools give them,
		// are the player's: they stay, and the switch goes on.
		{.name = "a player's old copies",
		 .arrange = [](const string &root) {
			 ASSERT_TRUE(Put(root + screen + ".old", "older")) << NOT_READY;
			 for (int i = 2; i < 100; i++)
				 ASSERT_TRUE(Put(root + screen + ".old" + std::to_string(i), "older")) << NOT_READY;
		 },
		 .said = done, .texture = "texture IV", .files = crowded},
		{.name = "no texture yet",
		 .arrange = [](const string &root) { ASSERT_EQ(unlink((root + screen).c_str()), 0) << NOT_READY; },
		 .said = done, .texture = "texture IV"},
		// A texture the game keeps hidden stays so.
		{.name = "hidden and system",
		 .arrange = [](const string &root) {
			 for (const char *flag : {"+h", "+s"})
				 Cmd(root + "/Switcher",
				     string("attrib ") + flag + " ..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx");
			 ASSERT_EQ(Attributes(root), "AS  H") << NOT_READY "attrib did not set them";
		 },
		 .said = done, .texture = "texture IV", .attributes = "AS  H"},
		{.name = "a path too long", .arrange = [](const string &) {},
		 .said = failed + "Path too long\r\nMove the game to a folder with a shorter path.\r\n",
		 .texture = "original", .attributes = nullptr, .below = deep},
		{.name = "a long path in Japanese", .arrange = [](const string &) {}, .said = done,
		 .texture = "texture IV", .attributes = nullptr, .below = japanese, .japanese = true},
	};
}

// A case's name as GoogleTest takes it: its words, joined by _.
string Named(const ::testing::TestParamInfo<Trouble> &i)
{
	string name;
	for (const char *c = i.param.name; *c; c++)
		name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	return name;
}

class Texture : public ::testing::TestWithParam<Trouble> {};

TEST_P(Texture, KeptOrReplacedWhole)
{
	Apply(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Wine, Texture, ::testing::ValuesIn(Troubles()), Named);

// The Textures folder on a disk of its own, which the case mounts. (Wine
// says a read-only mount denies access, where Windows says a medium is
// write-protected: that case has no test here.)
class Disk : public ::testing::TestWithParam<Trouble> {
protected:
	void SetUp() override
	{
		if (!Mountable())
			GTEST_SKIP() << "skipped here: mounting needs root";
	}
};

TEST_P(Disk, KeptOrReplacedWhole)
{
	Apply(GetParam());
}

const Trouble disks[] = {
		// Bytes to spare, but no room for one more file.
		{"no free entry for a new file",
		 [](const string &root) {
			 ASSERT_EQ(system(("mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs " + root + textures +
			                   " && printf original > " + root + screen)
			                          .c_str()),
			           0) << NOT_READY;
		 },
		 unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures: No space left on the disk\r\n"
		         "Free some room on the disk: the whole new texture must fit beside the old one.\r\n",
		 "original", {"Screen.ptx"}},
		// Found before the old texture is set aside; COPY would stop part
		// way.
		{"too little room for the whole new texture",
		 [](const string &root) {
			 ASSERT_EQ(system(("mount -t tmpfs -o size=1m tmpfs " + root + textures +
			                   " && printf original > " + root + screen)
			                          .c_str()),
			           0) << NOT_READY;
			 ASSERT_TRUE(Put(root + assets + "IV.ptx", string(2 << 20, 'i'))) << NOT_READY;
		 },
		 unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures: No space left on the disk\r\n"
		         "Free some room on the disk: the whole new texture must fit beside the old one.\r\n",
		 "original", {"Screen.ptx"}},
};

INSTANTIATE_TEST_SUITE_P(Wine, Disk, ::testing::ValuesIn(disks), Named);

// A program that holds each old texture set aside longer than the run
// waits: ten switches, one after another, each say the design is changed,
// and never more than one old texture is beside it; once the program has
// let go, the next run leaves none.
TEST(Wine, TenSwitchesUnderALastingHold)
{
	TempGame g(true);
	{
		Helper scanner({getenv("SWITCHER_SCANNER"), g.root + textures, leftover, "6000"}, "watching");
		ASSERT_TRUE(scanner.ready) << NOT_READY "scanner.exe did not start: " << scanner.why;
		for (int i = 0; i < 10; i++) {
			SCOPED_TRACE("switch " + std::to_string(i + 1));
			const bool iv = i % 2 == 0;
			const Outcome o = Switch(iv ? "1\n2\n2\nn\n" : "1\n2\n3\nn\n", {}, g.root + "/Switcher");
			ASSERT_EQ(o.status, 0) << o.out;
			EXPECT_EQ(Slurp(g.root + screen), iv ? "texture IV" : "texture V");
			const std::vector<string> files = Files(g.root + textures);
			EXPECT_TRUE(files == std::vector<string>{"Screen.ptx"} ||
			            files == (std::vector<string>{"Screen.ptx", leftover}))
				<< files.size() << " files";
		}
	}
	const Outcome o = Switch("1\n2\n5\nn\n", {}, g.root + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_EQ(Slurp(g.root + screen), "texture DS");
	EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
}

// Ctrl+C on the console while COPY writes a large texture: COPY stops, the
// switcher does not, and it puts the old texture back and says so.
TEST(Wine, CtrlCDuringTheCopy)
{
	const long long size = 2LL << 30;
	if (!Room(3ULL * size))
		GTEST_SKIP() << "skipped here: less than 6 GiB free in /tmp";
	TempGame g(true);
	// Sparse: it takes no room, and COPY writes every byte all the same.
	ASSERT_EQ(truncate((g.root + assets + "IV.ptx").c_str(), size), 0) << NOT_READY;
	Pane p = Open({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_PROGRAM")}, g.root + "/Switcher",
	              {"WINEDEBUG=-all"}, 100, 30);
	ASSERT_TRUE(Shows(p, "INPUT:", 30)) << Screen(p);
	for (const char *answer : {"1", "2", "2"}) {
		Type(p, answer);
		Press(p, "Enter");
	}
	// COPY writes the new file once the old one is set aside.
	ASSERT_TRUE(WaitUntil("COPY begins", 60, [&] { return Size(g.root + screen) > 8; }, 0.05)) << Screen(p);
	ASSERT_TRUE(Files(g.root + textures) == (std::vector<string>{"Screen.ptx", leftover})) << Screen(p);
	Press(p, "C-c");
	ASSERT_TRUE(Shows(p, "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: Stopped by Ctrl+C\n"
	                     "Nothing was changed: run the switcher again to switch the design.\n"
	                     "Press any key to continue.",
	                  30))
		<< Screen(p);
	EXPECT_EQ(Screen(p).find("successfully"), string::npos) << Screen(p);
	Type(p, " ");
	EXPECT_EQ(Status(p), 2) << Screen(p);
	EXPECT_EQ(Slurp(g.root + screen), "original");
	EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
}

} // namespace
