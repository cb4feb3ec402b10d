// The Windows build under Wine, in a game folder: the command interpreter
// carries out CLS, COPY and PAUSE. Input comes from a pipe, as from a
// script. The whole runs of the Wine suite use the real program with its
// pauses; the faults use the same program built without them: COPY in
// trouble (links, limits, rights, holders, scanners, long paths, full
// disks), switches interrupted (killed, held past a run) and the next run
// that heals them, two runs at once through one path or two, Ctrl+C on
// Wine's console, the order of the flush and the delete, the exe's
// resources and load configuration, DLLs planted beside it, and the
// interpreter it runs. Its helpers are Windows programs of the tests'
// own: hold.cpp, scanner.cpp, killer.cpp, planted.cpp, resources.cpp.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"
#include "tmux.h"

namespace {

using std::string;


bool Has(const string &out, const string &text)
{
	return out.find(text) != string::npos;
}

bool EndsWith(const string &out, const string &text)
{
	return out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
}

// The key wait after the wrong language key takes nothing of what is
// pending; COPY overwrites without asking, whatever the player's COPYCMD;
// a missing picture is said and the run ends well.
TEST(Wine, CopiesThroughTheInterpreter)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "V.jpg").c_str()), 0) << NOT_READY;
	Outcome o = Switch("3 2\n3\ny\n", {"COPYCMD=/-Y"}, root + "/Switcher");

	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "INPUT: \r\nERROR! USING ENGLISH LANUAGE AS DEFAULT! PRESS SPACE."
	                       "Loading Program...\r\n"))
		<< o.out;
	EXPECT_TRUE(Has(o.out, "Applying the selected Design:GTA V Style.\r\n\r\n\r\n"
	                       "Design changed successfully!\r\n"
	                       "Do you want to see the texture[Y\\N]? \r\n"
	                       "ERROR! The picture could not be opened.\r\n"
	                       "files\\ZK7\\Ostrivane\\V.jpg: No such file or folder\r\n"
	                       "Start the switcher from its own folder beside the game's Autos "
	                       "folder, with files\\ZK7\\Ostrivane below it.\r\n"
	                       "Press any key to continue."))
		<< o.out;
	EXPECT_TRUE(EndsWith(o.out, "Thank you for using this Software\r\nProgrammed by Quillmoor\r\n"))
		<< o.out;
	EXPECT_EQ(Slurp(root + screen), "texture V");
	EXPECT_EQ(Files(root + textures), std::vector<string>{"Screen.ptx"});
}

TEST(Wine, NamesAMissingTexture)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(unlink((root + assets + "DS.ptx").c_str()), 0) << NOT_READY;
	Outcome o = Switch("2\n2\n5\nj\n", {}, root + "/Switcher");

	EXPECT_EQ(o.status, 2) << o.out;
	EXPECT_TRUE(Has(o.out, "Ihre Auswahl: \r\n"
	                       "FEHLER! Das Design konnte nicht kopiert werden.\r\n"
	                       "files\\ZK7\\Ostrivane\\DS.ptx: Datei oder Ordner nicht gefunden\r\n"
	                       "Starten Sie den Switcher aus seinem eigenen Ordner neben dem Ordner "
	                       "Autos des Spiels, mit files\\ZK7\\Ostrivane darin.\r\n"
	                       "Druecken Sie eine beliebige Taste."
	                       "Danke, dass Sie haben dieser Software gerannt!\r\n"
	                       "Programm von Quillmoor\r\n"))
		<< o.out;
	EXPECT_FALSE(Has(o.out, "erfolgreich")) << o.out;
	EXPECT_FALSE(Has(o.out, "[J\\N]")) << o.out;
	EXPECT_TRUE(EndsWith(o.out, "Programm von Quillmoor\r\n")) << o.out;
	EXPECT_EQ(Slurp(root + screen), "original");
}

// A Windows helper program of the tests under Wine, started with its
// arguments; ready once it has said its word: hold.exe holds a file as the
// running game does, scanner.exe each file of a folder for a moment as it
// appears, as a virus scanner does. It goes with the test's scope.
struct Helper {
	pid_t pid = -1;
	int in = -1;  // its input, open while it holds
	bool ready = false;
	string why;  // what kept it from getting ready
	// Once in a long while Wine ends a program it starts at once, before
	// it has run a line of it (seen once in a loaded run of the suite): it
	// is started again, twice at most, and each time said.
	Helper(const std::vector<string> &argv, const string &word)
	{
		for (int tries = 3; tries > 0 && !ready && why.empty(); tries--) {
			Start(argv, word);
			if (!ready && pid == -1 && !why.empty() && tries > 1) {
				fprintf(stderr, "%s %s; starting it again\n", argv[0].c_str(), why.c_str());
				close(in);
				in = -1;
				why.clear();
			}
		}
	}
	void Start(const std::vector<string> &argv, const string &word)
	{
		std::vector<string> args = {getenv("SWITCHER_RUNNER")};
		args.insert(args.end(), argv.begin(), argv.end());
		const Spawned h = Spawn(args, {.in = PIPE, .out = PIPE});
		pid = h.pid;
		in = h.in;
		if (h.pid == -1) {
			why = string("could not be started: ") + strerror(errno);
			return;
		}
		// Wine starts a program in a second or two; a busy machine may
		// take longer, but not this long.
		char said[32] = {};
		struct pollfd p = {h.out, POLLIN, 0};
		int polled;
		const double end = Clock() + 60;
		while ((polled = poll(&p, 1, 1000)) == 0 || (polled == -1 && errno == EINTR))
			if (Clock() > end)
				break;
		const ssize_t n = polled == 1 ? read(h.out, said, sizeof said - 1) : -1;
		const int error = errno;
		close(h.out);
		ready = n > 0 && string(said).find(word) == 0;
		if (ready)
			return;
		if (n > 0)
			why = "said \"" + string(said) + "\", not \"" + word + "\"";
		else if (n == 0) {
			const int st = Reap(pid, 10);
			why = st == -1            ? "closed its output, and went on"
			      : WIFSIGNALED(st) ? "ended by signal " + std::to_string(WTERMSIG(st))
			                        : "ended with status " + std::to_string(WEXITSTATUS(st));
			why += ", before it said a word";
		}
		else if (polled == 0 || polled == -1)
			why = polled == 0 ? "said nothing in 60 s" : string("poll: ") + strerror(error);
		else
			why = string("read: ") + strerror(error);
		if (n == 0)
			pid = -1;
	}
	~Helper()
	{
		if (in != -1)
			close(in);
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	Helper(const Helper &) = delete;
	Helper &operator=(const Helper &) = delete;
};

const string done = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
                    "Design changed successfully!\r\n";
const string unapplied = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
                         "ERROR! The design could not be copied.\r\n";
const string failed = unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: ";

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

// Runs a command line in Wine's cmd in dir; what it printed.
string Cmd(const string &dir, const string &line)
{
	return Shell("cd '" + dir + "' && " + getenv("SWITCHER_RUNNER") + " cmd /c '" + line +
	             "' 2>&1 </dev/null");
}

// The attributes of Screen.ptx as Windows' attrib shows them, from the
// game's switcher folder: "A", "AS  H"... Wine's cmd sometimes fails to
// start attrib on a busy machine: it is tried again, and "" if it never
// starts.
string Attributes(const string &root)
{
	for (int i = 0; i < 5; i++) {
		string shown = Cmd(root + "/Switcher", "attrib ..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx");
		const size_t drive = shown.find("Z:");
		if (drive != string::npos) {
			shown = shown.substr(0, drive);
			return shown.substr(0, shown.find_last_not_of(' ') + 1);
		}
	}
	return "";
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
			std::vector<string>{getenv("SWITCHER_SCANNER"), root + textures, k.scanned, "1500"},
			"watching");
		ASSERT_TRUE(scanner->ready) << NOT_READY "scanner.exe did not start: " << scanner->why;
	}
	std::vector<string> env, wrapper;
	if (k.japanese) {
		ASSERT_TRUE(Japanese(g.root)) << NOT_READY "localedef could not make ja_JP.UTF-8";
		env = {"LOCPATH=" + g.root, "LC_ALL=ja_JP.UTF-8"};
	}
	if (k.modes) {
		// Linked, not copied: the prefix's own server saves only what it
		// changes, each file anew.
		const string prefix = g.root + "/wine";
		ASSERT_EQ(system(("cp -al \"$WINEPREFIX\" " + prefix).c_str()), 0) << NOT_READY;
		env.push_back("WINEPREFIX=" + prefix);
		if (geteuid() == 0)
			wrapper = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all"};
	}
	Outcome o = Switch("1\n2\n2\nn\n", env, root + "/Switcher", k.limit, wrapper);
	if (k.modes) {
		EXPECT_EQ(system(("WINEPREFIX=" + g.root + "/wine wineserver -k; rm -rf " + g.root + "/wine")
		                         .c_str()),
		          0);
	}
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
	const string deep = "/" + string(262 - 2 - 40 - string("/tmp/switcher-game.XXXXXX").size() - 1, 'd');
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
		// as COPY writes it; another the old one once it is set aside.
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
		if (system("d=$(mktemp -d) && mount -t tmpfs tmpfs $d && umount $d && rmdir $d") != 0)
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

// The size of a file, or -1 if there is none.
long long Size(const string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The name a run sets the old texture aside under, in the Textures folder.
const string leftover = "Screen.ptx.screen-switcher-old";

// The name of the mark that says a run found no texture to set aside.
const string marked = "Screen.ptx.screen-switcher-none";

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

// Ended at once, with its interpreter, while COPY writes: as Task Manager
// ends a program, or a power cut stops the disk. The design is large and
// sparse, so that COPY is still writing when the end comes. What it leaves
// in the Textures folder is left.
void Kill(const string &root, const std::vector<string> &left)
{
	const string exe = root + "/Switcher/screen-switcher.exe", design = root + assets + "IV.ptx";
	ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_PROGRAM")) + "' '" + exe + "'").c_str()), 0)
		<< NOT_READY;
	ASSERT_EQ(truncate(design.c_str(), 16LL << 30), 0) << NOT_READY;
	Outcome o;
	std::thread run([&] { o = Switch("1\n2\n2\nn\n", {"SWITCHER_PROGRAM=" + exe}, root + "/Switcher"); });
	bool copying = false;
	for (const double end = Clock() + 60; !copying && Clock() < end; usleep(1000))
		copying = Size(root + screen) > 8 && Files(root + textures).size() == 2;
	const string ended = copying ? Shell(string(getenv("SWITCHER_RUNNER")) + " " +
	                                     getenv("SWITCHER_KILLER") + " '" + Windows(exe) + "' 2>/dev/null")
	                             : "";
	run.join();
	ASSERT_TRUE(copying) << "COPY did not begin within 60 s:\n" << o.out;
	ASSERT_EQ(ended.rfind("ended ", 0), 0u) << NOT_READY "killer.exe ended nothing: " << ended;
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

// Kills every interpreter that has a file below path open: a COPY that a
// test leaves writing must not outlive it. (Wine's server has the file
// open too, for all its programs.)
void KillCopies(const string &path)
{
	for (const string &pid : Files("/proc")) {
		if (pid.find_first_not_of("0123456789") != string::npos ||
		    Slurp("/proc/" + pid + "/cmdline").find("cmd.exe") == string::npos)
			continue;
		const string fds = "/proc/" + pid + "/fd";
		for (const string &fd : Files(fds)) {
			char to[4096];
			const ssize_t n = readlink((fds + "/" + fd).c_str(), to, sizeof to);
			if (n > 0 && string(to, n).rfind(path, 0) == 0)
				kill(std::stoi(pid), SIGKILL);
		}
	}
}

// The switcher alone ended while COPY writes (a crash, or End task on
// Task Manager's Details tab), and a next switch started at once: COPY
// ends with its run, and never writes on under what the next run settles.
// The design is large and sparse, so that COPY would write on for minutes.
TEST(Wine, ACopyEndsWithItsRun)
{
	TempGame g(true);
	const string exe = g.root + "/Switcher/screen-switcher.exe", design = g.root + assets + "IV.ptx";
	ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_PROGRAM")) + "' '" + exe + "'").c_str()), 0)
		<< NOT_READY;
	ASSERT_EQ(truncate(design.c_str(), 16LL << 30), 0) << NOT_READY;
	Outcome killed;
	std::thread run([&] { killed = Switch("1\n2\n2\nn\n", {"SWITCHER_PROGRAM=" + exe}, g.root + "/Switcher"); });
	bool copying = false;
	for (const double end = Clock() + 60; !copying && Clock() < end; usleep(1000))
		copying = Size(g.root + screen) > 8 && Files(g.root + textures).size() == 2;
	const string ended = copying ? Shell(string(getenv("SWITCHER_RUNNER")) + " " +
	                                     getenv("SWITCHER_KILLER") + " '" + Windows(exe) +
	                                     "' alone 2>/dev/null")
	                             : "";
	run.join();
	ASSERT_TRUE(copying) << "COPY did not begin within 60 s:\n" << killed.out;
	ASSERT_EQ(ended.rfind("ended ", 0), 0u) << NOT_READY "killer.exe ended nothing: " << ended;
	// The texture grows no more: the same size for 2 s.
	bool still = false;
	long long was = -1;
	for (double end = Clock() + 20, since = Clock(); !still && Clock() < end; usleep(50000)) {
		const long long size = Size(g.root + screen);
		if (size != was)
			was = size, since = Clock();
		still = Clock() - since >= 2;
	}
	if (!still)
		KillCopies(g.root + screen);
	ASSERT_TRUE(still) << "COPY still wrote Screen.ptx 20 s after its run had ended";
	const Outcome o = Switch("1\n2\n3\nn\n", {}, g.root + "/Switcher");
	// Quiet: the same names and sizes for 2 s.
	std::vector<std::pair<string, long long>> seen, now;
	bool quiet = false;
	for (double end = Clock() + 60, since = Clock(); !quiet && Clock() < end; usleep(100000)) {
		now.clear();
		for (const string &f : Files(g.root + textures))
			now.emplace_back(f, Size(g.root + textures + "/" + f));
		if (now != seen)
			seen = now, since = Clock();
		quiet = Clock() - since >= 2;
	}
	EXPECT_TRUE(quiet) << "the Textures folder still changed 60 s after the run";
	if (!quiet)
		KillCopies(g.root + textures);
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "Design changed successfully!")) << o.out;
	EXPECT_EQ(Slurp(g.root + screen), "texture V");
	EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
}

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
	for (const double end = Clock() + 60; Size(g.root + screen) <= 8 && Clock() < end;)
		usleep(50000);
	ASSERT_GT(Size(g.root + screen), 8) << "COPY did not begin within 60 s:\n" << Screen(p);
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

// The process of the interpreter that runs COPY for the run in folder
// (Wine runs each Windows program as a process of the system's); -1 if
// none does within a minute.
pid_t Interpreter(const string &folder)
{
	for (const double end = Clock() + 60; Clock() < end; usleep(1000))
		for (const string &p : Files("/proc")) {
			char cwd[4096];
			const ssize_t n = readlink(("/proc/" + p + "/cwd").c_str(), cwd, sizeof cwd);
			// Its words, each ended by a NUL: cmd.exe /D /C COPY ...
			const string words = Slurp("/proc/" + p + "/cmdline");
			if (n > 0 && string(cwd, n) == folder && Has(words, "cmd.exe") &&
			    Has(words, string("\0COPY\0", 6)))
				return atoi(p.c_str());
		}
	return -1;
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
			for (const double end = Clock() + 25; !ended && Clock() < end;)
				usleep(10000);
			early = ended;
			kill(copy, SIGCONT);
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
	if (system("d=$(mktemp -d) && mount -t tmpfs tmpfs $d && umount $d && rmdir $d") != 0)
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

// When the calls of a trace (strace -f -ttt) whose line names text began.
// A call that strace split in two, "<unfinished ...>" and "<... resumed>",
// as another process's call came in between, is joined first.
std::vector<double> Times(const string &trace, const string &text)
{
	const string unfinished = " <unfinished ...>", resumed = " resumed>";
	std::vector<double> at;
	std::map<string, string> begun;  // by process: the first half of its split call
	std::istringstream lines(Slurp(trace));
	for (string line; std::getline(lines, line);) {
		const string pid = line.substr(0, line.find(' '));
		if (EndsWith(line, unfinished)) {
			begun[pid] = line.substr(0, line.size() - unfinished.size());
			continue;
		}
		const size_t rest = line.find(resumed);
		if (rest != string::npos && begun.count(pid)) {
			line = begun[pid] + line.substr(rest + resumed.size());
			begun.erase(pid);
		}
		if (Has(line, text))
			at.push_back(atof(line.c_str() + line.find(' ') + 1));
	}
	return at;
}

// The pid of the wineserver of $WINEPREFIX: it works in a folder named for
// the prefix's device and inode. -1 if none runs.
pid_t Wineserver()
{
	const char *prefix = getenv("WINEPREFIX");
	struct stat st;
	if (!prefix || stat(prefix, &st) != 0)
		return -1;
	char name[64];
	snprintf(name, sizeof name, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
	         static_cast<unsigned long long>(st.st_ino));
	for (const string &p : Files("/proc")) {
		const string comm = Slurp("/proc/" + p + "/comm");
		char cwd[4096];
		const ssize_t n = readlink(("/proc/" + p + "/cwd").c_str(), cwd, sizeof cwd - 1);
		if (comm.rfind("wineserver", 0) == 0 && n > 0 && EndsWith(string(cwd, n), name))
			return atoi(p.c_str());
	}
	return -1;
}

// Traced with strace, the run's own process and its wineserver on one
// clock: COPY's new Screen.ptx is flushed (fsync in the run's process)
// before the old texture set aside is deleted (unlink, by the wineserver).
// Without that order a power cut could leave neither texture.
TEST(Wine, FlushesBeforeTheOldGoes)
{
	if (system("command -v strace >/dev/null") != 0)
		GTEST_SKIP() << "skipped here: needs strace (scripts/setup installs it)";
	TempGame g(true);
	const string traces = g.root + "/Autos";  // beside the car, not in its Textures
	const Spawned run = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_PROGRAM")},
	                          {.dir = g.root + "/Switcher", .in = PIPE, .out = PIPE});
	ASSERT_NE(run.pid, -1) << NOT_READY;
	// It waits at the first prompt, its wineserver running, while the
	// tracing begins.
	string seen;
	char buf[256];
	struct pollfd ready = {run.out, POLLIN, 0};
	for (ssize_t n; !Has(seen, "INPUT: ") && poll(&ready, 1, 60000) == 1 &&
	                (n = read(run.out, buf, sizeof buf)) > 0;)
		seen.append(buf, n);
	ASSERT_TRUE(Has(seen, "INPUT: ")) << "no first prompt within 60 s:\n" << seen;
	const pid_t server = Wineserver();
	ASSERT_NE(server, -1) << "no wineserver for " << getenv("WINEPREFIX");
	std::vector<pid_t> tracers;
	for (const auto &[pid, file] : {std::pair{run.pid, "run"}, std::pair{server, "server"}}) {
		const pid_t t = Spawn({"strace", "-f", "-ttt", "-y", "-e",
		                       "trace=fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2", "-o",
		                       traces + "/" + file + ".trace", "-p", std::to_string(pid)}).pid;
		ASSERT_NE(t, -1) << NOT_READY;
		tracers.push_back(t);
		const string status = "/proc/" + std::to_string(pid) + "/status";
		const double end = Clock() + 30;
		while (!Has(Slurp(status), "TracerPid:\t" + std::to_string(t)) && Clock() < end)
			usleep(10000);
		ASSERT_TRUE(Has(Slurp(status), "TracerPid:\t" + std::to_string(t)))
			<< NOT_READY "strace did not attach to the " << file << " within 30 s";
	}
	const string answers = "1\n2\n2\nn\n";
	ASSERT_EQ(write(run.in, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
	close(run.in);
	const int st = Reap(run.pid, 300);
	EXPECT_NE(st, -1) << "the run did not end within 300 s";
	// Wine's own processes may hold the pipe open after the run: what is
	// there, and no more.
	fcntl(run.out, F_SETFL, O_NONBLOCK);
	for (ssize_t n; (n = read(run.out, buf, sizeof buf)) > 0;)
		seen.append(buf, n);
	close(run.out);
	for (pid_t t : tracers) {
		kill(t, SIGINT);  // detaches
		Reap(t, 30);
	}
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << seen;
	EXPECT_TRUE(Has(seen, "Design changed successfully!")) << seen;
	EXPECT_EQ(Slurp(g.root + screen), "texture IV");

	const string texture = g.root + screen;
	std::vector<double> flushed = Times(traces + "/run.trace", texture + ">) = 0");
	std::vector<double> gone = Times(traces + "/server.trace", "unlink(\"" + texture + ".screen-switcher-old\") = 0");
	ASSERT_FALSE(flushed.empty()) << "Screen.ptx was never flushed:\n" << Slurp(traces + "/run.trace");
	ASSERT_EQ(gone.size(), 1u) << Slurp(traces + "/server.trace");
	EXPECT_LT(flushed.back(), gone[0]) << "the old texture went before the new one was on the disk";
}

// A run of the switcher copied into the game's switcher folder, as a player
// unpacks it, there with input, its output in a file and Wine's trace of
// the debug channels asked for (WINEDEBUG) on its error output: what the
// trace says.
string Traced(const string &folder, const string &input, const string &channels,
              const std::vector<string> &env = {})
{
	string line = "cd '" + folder + "' && cp '" + getenv("SWITCHER_PROGRAM") +
	              "' screen-switcher.exe && printf '" + input + "' | env WINEDEBUG=" + channels;
	for (const string &e : env)
		line += " '" + e + "'";
	return Shell(line + " " + getenv("SWITCHER_RUNNER") + " ./screen-switcher.exe >output 2>trace; cat trace");
}

// A DLL that a web page dropped in a Downloads folder, named for a library
// of the system, lies beside the switcher, where Wine would be told to take
// a DLL of the program's own first: it is never loaded, at the start nor
// when the picture is shown. (The program's own imports, kernel32 and
// msvcrt, Windows takes from its folder alone, as known DLLs and by the
// program's load configuration, Resources; Wine reads no load
// configuration, and takes them from beside the program only where told
// to prefer a native msvcrt, which this test does not.)
TEST(Wine, NoDllBesideIt)
{
	TempGame g(true);
	const string folder = g.root + "/Switcher", mark = g.root + "/loaded";
	const std::vector<string> preferred = {"shcore", "version", "shell32", "ole32"};
	for (const char *dll : {"shcore", "version", "shell32", "ole32", "msvcrt"})
		ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_DLL")) + "' '" + folder + "/" + dll + ".dll'")
		                         .c_str()),
		          0)
			<< NOT_READY;
	string overrides = "WINEDLLOVERRIDES=mscoree,mshtml=;";
	for (const string &dll : preferred)
		overrides += dll + (&dll == &preferred.back() ? "=n,b" : ",");
	// A display named, so that the picture is handed to the shell.
	const string trace = Traced(folder, "1\n2\n3\ny\n", "+loaddll",
	                            {overrides, "SWITCHER_PLANTED=" + Windows(mark), "DISPLAY=:9999"});
	EXPECT_TRUE(Has(Slurp(folder + "/output"), "Design changed successfully!")) << Slurp(folder + "/output");
	EXPECT_TRUE(Has(trace, "screen-switcher.exe\" at")) << NOT_READY "no trace of the loader:\n" << trace;
	std::istringstream lines(trace);
	for (string line; std::getline(lines, line);)
		if (Has(line, "Loaded L\"Z:") && Has(line, ": native") && !Has(line, "screen-switcher.exe"))
			ADD_FAILURE() << "a DLL loaded from beside it: " << line;
	EXPECT_EQ(Slurp(mark), "") << "a planted DLL ran";
}

// Every command line goes to the system's own cmd.exe, with the player's
// AutoRun off (/D): never to what COMSPEC names, nor a cmd.exe beside the
// switcher.
TEST(Wine, TheSystemsInterpreterWithoutAutoRun)
{
	TempGame g(true);
	const string folder = g.root + "/Switcher";
	ASSERT_EQ(system(("cp '" + string(getenv("SWITCHER_HOLD")) + "' '" + folder + "/cmd.exe' && cp '" +
	                  getenv("SWITCHER_HOLD") + "' '" + g.root + "/comspec.exe'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	// The language fallback waits for a key (PAUSE), the screens clear (CLS),
	// the design is copied (COPY).
	const string trace = Traced(folder, "3\n2\n3\nn\n", "+process", {"COMSPEC=" + Windows(g.root + "/comspec.exe")});
	EXPECT_TRUE(Has(Slurp(folder + "/output"), "Design changed successfully!")) << Slurp(folder + "/output");
	int lines = 0;
	std::istringstream trace_lines(trace);
	for (string line; std::getline(trace_lines, line);) {
		if (!Has(line, "NtCreateUserProcess") || !Has(line, "cmdline"))
			continue;
		EXPECT_FALSE(Has(line, "comspec.exe") || Has(line, "Switcher\\\\cmd.exe")) << line;
		if (Has(line, "cmd.exe")) {
			lines++;
			EXPECT_TRUE(Has(line, "image L\"C:\\\\windows\\\\system32\\\\cmd.exe\"")) << line;
			EXPECT_TRUE(Has(line, "\\\" /D /C ")) << line;
		}
	}
	EXPECT_GE(lines, 3) << NOT_READY "no trace of the interpreter:\n" << trace;
}

// A launch hands the rest of its command line on as it was given, spaces,
// quotes, % and ! and letters beyond ASCII, to the game, which starts in
// the launcher's folder with the environment the switcher was given (not
// the copy's COPYCMD), even though the game holds the texture: the switch
// is said to have failed, in the menus' words, and the game's status is
// the run's.
TEST(Wine, LaunchStartsTheGameAsGiven)
{
	TempGame g(true);
	const string &root = g.root;
	const string switcher = root + "/Switcher/screen-switcher.exe", game = root + "/Game/stand in.exe";
	ASSERT_EQ(system(("mkdir '" + root + "/Game' '" + root + "/Launcher' && cp '" +
	                  getenv("SWITCHER_PROGRAM") + "' '" + switcher + "' && cp '" +
	                  getenv("SWITCHER_STANDIN") + "' '" + game + "'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	const string command = "\"" + Windows(game) + "\"  \"a b\"\tq\\\"uote  50%  !x!  Gr\xc3\xbc\xc3\x9f" "e  \"\"  x\"\"y ";
	const string line = "\"" + Windows(switcher) + "\"  --lang=de --random  -- " + command;
	Helper holder({getenv("SWITCHER_HOLD"), root + screen}, "held");
	ASSERT_TRUE(holder.ready) << NOT_READY << holder.why;

	char outname[] = "/tmp/launch-out.XXXXXX", errname[] = "/tmp/launch-err.XXXXXX";
	const int out = mkstemp(outname), err = mkstemp(errname), null = open("/dev/null", O_RDONLY);
	ASSERT_TRUE(out != -1 && err != -1 && null != -1) << NOT_READY;
	unlink(outname);
	unlink(errname);
	const int pid = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_STANDIN"), "start"},
	                      {.env = {"SWITCHER_LINE=" + line, "SWITCHER_MARKER=here", "COPYCMD"},
	                       .dir = root + "/Launcher", .in = null, .out = out, .err = err})
	                    .pid;
	ASSERT_NE(pid, -1) << NOT_READY;
	const int st = Reap(pid, 120);
	string said[2];
	for (int i : {0, 1}) {
		const int fd = i ? err : out;
		char buf[4096];
		ssize_t n;
		lseek(fd, 0, SEEK_SET);
		while ((n = read(fd, buf, sizeof buf)) > 0)
			said[i].append(buf, n);
		close(fd);
	}
	close(null);

	ASSERT_NE(st, -1) << "the launch did not end within 120 s: killed";
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st << "\n" << said[0] << said[1];
	EXPECT_EQ(said[0], "line: " + command + "\n"
	                   "arg: a b\narg: q\"uote\narg: 50%\narg: !x!\narg: Gr\xc3\xbc\xc3\x9f" "e\narg: \narg: xy\n"
	                   "folder: " + Windows(root + "/Launcher") + "\n"
	                   "marker: here\nCOPYCMD: (none)\n");
	EXPECT_EQ(said[1], "FEHLER! Das Design konnte nicht kopiert werden.\r\n"
	                   + Windows(root + screen) + ": Von einem anderen Programm benutzt\r\n"
	                   "Schliessen Sie das Spiel und starten Sie den Switcher dann erneut.\r\n");
	EXPECT_EQ(Slurp(root + screen), "original");
}

// A launch that asks for the design in place copies nothing, but where an
// earlier switch waits beside it to be settled: that run's old texture
// goes, as after any copy.
TEST(Wine, LaunchOfTheDesignInPlaceSettlesFirst)
{
	TempGame g(true);
	const string &root = g.root;
	ASSERT_TRUE(Put(root + screen, "texture IV") && Put(root + screen + ".screen-switcher-old", "original") &&
	            Put(root + "/Switcher/screen-switcher.exe", Slurp(getenv("SWITCHER_PROGRAM"))))
		<< NOT_READY;
	int st;
	const string said = Shell("cd '" + root + "' && '" + getenv("SWITCHER_RUNNER") +
	                              "' Switcher/screen-switcher.exe --design IV --lang en 2>&1 </dev/null",
	                          &st);
	EXPECT_EQ(st, 0) << said;
	EXPECT_EQ(said, "Design in place: IV - GTA IV Style.\r\n");
	EXPECT_EQ(Slurp(root + screen), "texture IV");
	EXPECT_EQ(Files(root + textures), std::vector<string>{"Screen.ptx"});
}

// A command named without a folder, as a shortcut's target names the game
// with "Start in" its folder: looked for in the folder the launch starts
// in, never in the switcher's own; one not found is said, with how to
// name it.
struct Bare {
	const char *name;
	const char *game;  // the folder the game lies in
	const char *from;  // the folder the launch starts in
	int status;
	const char *err;
	const char *options = "--design 2";  // before the game's name
	const char *texture = "texture IV";  // Screen.ptx after
};

void PrintTo(const Bare &b, std::ostream *os)
{
	*os << b.name;
}

class BareName : public ::testing::TestWithParam<Bare> {};

TEST_P(BareName, FoundWhereTheLaunchStarts)
{
	const Bare &b = GetParam();
	TempGame g(true);
	const string &root = g.root;
	ASSERT_EQ(system(("mkdir -p '" + root + "/Launcher' && cp '" + getenv("SWITCHER_PROGRAM") + "' '" + root +
	                  "/Switcher/screen-switcher.exe' && cp '" + getenv("SWITCHER_STANDIN") + "' '" + root + "/" +
	                  b.game + "/game.exe'")
	                         .c_str()),
	          0)
		<< NOT_READY;
	const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	const int said = open((root + "/said").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_TRUE(null != -1 && said != -1) << NOT_READY;
	const int pid = Spawn({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_STANDIN"), "start"},
	                      {.env = {"SWITCHER_LINE=\"" + Windows(root) + "\\Switcher\\screen-switcher.exe\" " +
	                                   b.options + " game.exe"},
	                       .dir = root + "/" + b.from, .in = null, .out = said, .err = said})
	                    .pid;
	close(null);
	close(said);
	ASSERT_NE(pid, -1) << NOT_READY;
	const int st = Reap(pid, 60);
	const string out = Slurp(root + "/said");
	ASSERT_NE(st, -1) << "the launch did not end within 60 s: killed";
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == b.status) << "status " << st << "\n" << out;
	EXPECT_EQ(out.find("folder: " + Windows(root + "/" + b.from) + "\n") != string::npos, b.status == 7) << out;
	EXPECT_NE(out.find(b.err), string::npos) << out;
	EXPECT_EQ(Slurp(root + screen), b.texture);
}

const Bare bare[] = {
	{.name = "in_the_folder_the_launch_starts_in", .game = "Launcher", .from = "Launcher", .status = 7,
	 .err = ""},
	{.name = "never_in_the_switcher_s_own_folder", .game = "Switcher", .from = "Switcher", .status = 127,
	 .err = "screen-switcher: game.exe: command not found\r\n"
	        "Name it by its full path, or as .\\game.exe in the folder the launch starts in.\r\n"},
	// NAME forgotten: a word that is no design is no value of --design,
	// and the game, named as the README names it, starts all the same.
	{.name = "a_design_s_name_forgotten_before_the_game", .game = "Launcher", .from = "Launcher",
	 .status = 7, .err = "", .options = "--design", .texture = "original"},
};

INSTANTIATE_TEST_SUITE_P(Wine, BareName, ::testing::ValuesIn(bare),
                         [](const ::testing::TestParamInfo<Bare> &i) { return string(i.param.name); });

// Under Wine, with no desktop named, the picture is said to have none:
// winebrowser would hand it on and say nothing.
TEST(Wine, PictureWithoutADesktop)
{
	TempGame g(true);
	Outcome o = Switch("2\n2\n2\nj\n", {"DISPLAY=", "WAYLAND_DISPLAY="}, g.root + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "FEHLER! Das Bild konnte nicht geoeffnet werden.\r\n"
	                       "files\\ZK7\\Ostrivane\\IV.jpg: Kein Desktop, um es zu zeigen\r\n"
	                       "Oeffnen Sie die oben genannte Datei selbst auf einem Desktop.\r\n"))
		<< o.out;
}

// The exe as Windows presents it: the version information that Explorer
// shows under Properties, a manifest that keeps it from being elevated or
// virtualized and names Windows 7 to 11, an icon at the usual sizes, and
// no time stamp in its header, which would make every build differ.
TEST(Wine, Resources)
{
	const string exe = getenv("SWITCHER_PROGRAM");
	const string command = string(getenv("SWITCHER_RUNNER")) + " " + getenv("SWITCHER_RESOURCES") +
	                       " " + exe;
	int st;
	string said = Shell(command, &st);
	EXPECT_EQ(st, 0) << said;
	said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
	// The version and the copyright the build was given (CMakeLists.txt,
	// LICENSE), as Explorer shows them.
	for (const string &line : {
		     string("ProductName=screen-switcher\n"),
		     string("FileDescription=Screen design switcher for the ZK7 Ostrivane\n"),
		     string("FileVersion=" VERSION "\n"),
		     string("ProductVersion=" VERSION "\n"),
		     string("fixed=" VERSION ".0\n"),
		     string("LegalCopyright=" COPYRIGHT "\n"),
		     string("OriginalFilename=screen-switcher.exe\n"),
		     string("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
		     string("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"),  // 7
		     string("<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"),  // 8
		     string("<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"),  // 8.1
		     string("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),  // 10, 11
		     string("version=\"" VERSION ".0\""),
		     string("icon=256 48 32 16\n"),
	     })
		EXPECT_TRUE(Has(said, line)) << line << " is not in:\n" << said;

	const string pe = Slurp(exe);
	ASSERT_GT(pe.size(), 0x40u);
	auto Number = [&pe](size_t at, int bytes) {
		unsigned long long n = 0;
		for (int i = bytes - 1; i >= 0 && at + i < pe.size(); i--)
			n = n << 8 | static_cast<unsigned char>(pe[at + i]);
		return n;
	};
	const size_t header = Number(0x3c, 4);
	ASSERT_EQ(pe.compare(header, 4, string("PE\0\0", 4)), 0);
	EXPECT_EQ(pe.compare(header + 8, 4, string(4, '\0')), 0) << "a time stamp in the PE header";
	// Its load configuration: the loader takes the program's own imports
	// from the system's folder alone (DependentLoadFlags, 0x800).
	const size_t optional = header + 24, sections = optional + Number(header + 20, 2);
	const unsigned long long config = Number(optional + 112 + 10 * 8, 4);
	ASSERT_NE(config, 0u) << "no load configuration";
	size_t at = 0;
	for (size_t i = 0; i < Number(header + 6, 2); i++) {
		const size_t section = sections + 40 * i;
		const unsigned long long start = Number(section + 12, 4), size = Number(section + 8, 4);
		if (config >= start && config < start + size)
			at = Number(section + 20, 4) + (config - start);
	}
	ASSERT_NE(at, 0u) << "the load configuration lies in no section";
	EXPECT_EQ(Number(at + 0x4e, 2), 0x800u) << "imports may come from beside the program";
}

} // namespace
