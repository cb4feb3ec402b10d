// The Windows build under Wine, in a game folder: the command interpreter
// carries out CLS, COPY and PAUSE. Input comes from a pipe, as from a
// script. The whole runs of the Wine suite use the real program with its
// pauses; the faults use the same program built without them.
#include <algorithm>
#include <functional>
#include <cstdio>
#include <random>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"
#include "tmux.h"

namespace {

using std::string;

const string textures = "/Autos/ZK7_Ostrivane/Textures";
const string screen = textures + "/Screen.ptx";
const string assets = "/Switcher/files/ZK7/Ostrivane/";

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
	ASSERT_EQ(unlink((root + assets + "V.jpg").c_str()), 0);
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
	ASSERT_EQ(unlink((root + assets + "DS.ptx").c_str()), 0);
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

// Starts the Windows program named by $SWITCHER_HOLD on path; it holds the
// file until its input closes. Returns the pipe to its input, or -1.
int Hold(const string &path, pid_t &pid)
{
	int in[2], out[2];
	if (pipe(in) == -1 || pipe(out) == -1)
		return -1;
	if ((pid = fork()) == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		close(in[1]);
		close(out[0]);
		execlp(getenv("SWITCHER_RUNNER"), getenv("SWITCHER_RUNNER"), getenv("SWITCHER_HOLD"),
		       path.c_str(), nullptr);
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	char said[16] = {};
	ssize_t n = read(out[0], said, sizeof said - 1);
	close(out[0]);
	return n > 0 && string(said).find("held") == 0 ? in[1] : -1;
}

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
	std::vector<string> files;  // all that is in the Textures folder afterwards
	long limit = 0;  // on the size of the files the run writes
	bool held = false;
	bool symlink = false;  // Screen.ptx stays one
	const char *attributes = "A";  // of Screen.ptx afterwards, as attrib shows them, if set
	string below = "";  // the folder below the test's own where the game lies
};

// Runs a command line in Wine's cmd in dir; what it printed.
string Cmd(const string &dir, const string &line)
{
	return Shell("cd '" + dir + "' && " + getenv("SWITCHER_RUNNER") + " cmd /c '" + line +
	             "' 2>&1 </dev/null");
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
		          0);
	}
	k.arrange(root);
	int holder = -1;
	pid_t pid = -1;
	if (k.held) {
		ASSERT_NE(holder = Hold(root + screen, pid), -1);
	}
	Outcome o = Switch("1\n2\n2\nn\n", {}, root + "/Switcher", k.limit);
	if (holder != -1) {
		close(holder);
		waitpid(pid, nullptr, 0);
	}

	EXPECT_TRUE(Has(o.out, k.said)) << o.out;
	EXPECT_EQ(o.status, k.said == done ? 0 : 2) << o.out;
	if (k.said != done) {
		EXPECT_FALSE(Has(o.out, "successfully")) << o.out;
	}
	EXPECT_EQ(Slurp(root + screen), k.texture);
	EXPECT_EQ(Files(root + textures), k.files);
	EXPECT_EQ(Slurp(root + assets + "V.ptx"), "texture V") << "written through a link";
	struct stat st;
	ASSERT_EQ(lstat((root + screen).c_str(), &st), 0);
	EXPECT_EQ(S_ISLNK(st.st_mode), k.symlink);
	if (k.said == done) {
		EXPECT_EQ(st.st_nlink, 1u);
	}
	if (k.attributes) {
		string shown = Cmd(root + "/Switcher", "attrib ..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx");
		shown = shown.substr(0, shown.find("Z:"));
		EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), k.attributes) << shown;
	}
	// A disk of the case's own goes once the case is done.
	EXPECT_EQ(system(("! mountpoint -q '" + root + textures + "' || umount '" + root + textures + "'")
	                         .c_str()),
	          0);
}

TEST(Wine, KeepsTheTexture)
{
	const string rights = "If the game lies in a protected folder such as Program Files, start "
	                      "the switcher as administrator; or clear the file's read-only flag.\r\n";
	std::vector<string> crowded = {"Screen.ptx", "Screen.ptx.old"};
	for (int i = 2; i < 100; i++)
		crowded.push_back("Screen.ptx.old" + std::to_string(i));
	std::sort(crowded.begin(), crowded.end());
	// A game whose texture lies at 262 characters from the drive's root,
	// Z:\ under Wine: more than the command interpreter takes.
	const string deep = "/" + string(262 - 2 - 40 - string("/tmp/switcher-game.XXXXXX").size() - 1, 'd');

	const Trouble cases[] = {
		// Mod managers put their files in place as links.
		{"hard link to another design's texture",
		 [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0);
			 ASSERT_EQ(link((root + assets + "V.ptx").c_str(), (root + screen).c_str()), 0);
		 },
		 done, "texture IV", {"Screen.ptx"}},
		// Wine moves and deletes what a symbolic link leads to, not the
		// link: the Windows build can't set it aside there.
		{"symbolic link to another design's texture",
		 [](const string &root) {
			 ASSERT_EQ(unlink((root + screen).c_str()), 0);
			 ASSERT_EQ(symlink((root + assets + "V.ptx").c_str(), (root + screen).c_str()), 0);
		 },
		 failed + "A link to another file\r\nPut a copy of the file it leads to in its place, "
		          "or use the switcher built for this system.\r\n",
		 "texture V", {"Screen.ptx"}, 0, false, true, nullptr},
		// COPY stops part way and may even say that it succeeded.
		{"file size limit reached part way",
		 [](const string &root) { ASSERT_TRUE(Put(root + assets + "IV.ptx", string(16 << 20, 'i'))); },
		 failed + "Copied only in part\r\n"
		          "Check that the disk has room and works, then run the switcher again.\r\n"
		          "Press any key to continue.",
		 "original", {"Screen.ptx"}, 8 << 20},
		{"read-only texture",
		 [](const string &root) { ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0); },
		 failed + "Permission denied\r\n" + rights, "original", {"Screen.ptx"}, 0, false, false,
		 "A    R"},
		{"the game holds the texture", [](const string &) {},
		 failed + "In use by another program\r\n"
		          "Close the game, then run the switcher again.\r\n",
		 "original", {"Screen.ptx"}, 0, true},
		// A run cut off while COPY ran left the old texture beside a part
		// of the new one; a later run keeps it.
		{"a cut-off run's old texture",
		 [](const string &root) {
			 ASSERT_TRUE(Put(root + screen + ".old", "older"));
			 ASSERT_TRUE(Put(root + screen, "a part"));
		 },
		 done, "texture IV", {"Screen.ptx", "Screen.ptx.old"}},
		{"ninety-nine of them",
		 [](const string &root) {
			 ASSERT_TRUE(Put(root + screen + ".old", "older"));
			 for (int i = 2; i < 100; i++)
				 ASSERT_TRUE(Put(root + screen + ".old" + std::to_string(i), "older"));
		 },
		 failed + "Too many old copies beside it\r\n"
		          "Delete the old copies Screen.ptx.old to Screen.ptx.old99 beside it if you "
		          "don't need them.\r\n",
		 "original", crowded},
		{"no texture yet",
		 [](const string &root) { ASSERT_EQ(unlink((root + screen).c_str()), 0); }, done,
		 "texture IV", {"Screen.ptx"}},
		// A texture the game keeps hidden stays so.
		{"hidden and system",
		 [](const string &root) {
			 for (const char *flag : {"+h", "+s"})
				 Cmd(root + "/Switcher",
				     string("attrib ") + flag + " ..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx");
		 },
		 done, "texture IV", {"Screen.ptx"}, 0, false, false, "AS  H"},
		{"a path too long", [](const string &) {},
		 failed + "Path too long\r\nMove the game to a folder with a shorter path.\r\n",
		 "original", {"Screen.ptx"}, 0, false, false, nullptr, deep},
	};
	for (const Trouble &k : cases)
		Apply(k);
}

// The Textures folder on a disk of its own, which the case mounts. (Wine
// says a read-only mount denies access, where Windows says a medium is
// write-protected: that case has no test here.)
TEST(Wine, OnADiskOfItsOwn)
{
	if (system("d=$(mktemp -d) && mount -t tmpfs tmpfs $d && umount $d && rmdir $d") != 0)
		GTEST_SKIP() << "skipped here: mounting needs root";
	const Trouble cases[] = {
		// Bytes to spare, but no room for one more file.
		{"no free entry for a new file",
		 [](const string &root) {
			 ASSERT_EQ(system(("mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs " + root + textures +
			                   " && printf original > " + root + screen)
			                          .c_str()),
			           0);
		 },
		 unapplied + "..\\Autos\\ZK7_Ostrivane\\Textures: No space left on the disk\r\n"
		         "Free some room on the disk: the whole new texture must fit beside the old one.\r\n",
		 "original", {"Screen.ptx"}},
	};
	for (const Trouble &k : cases)
		Apply(k);
}

// The size of a file, or -1 if there is none.
long long Size(const string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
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
	ASSERT_EQ(truncate((g.root + assets + "IV.ptx").c_str(), size), 0);
	Pane p = Open({getenv("SWITCHER_RUNNER"), getenv("SWITCHER_PROGRAM")}, g.root + "/Switcher",
	              {"WINEDEBUG=-all"}, 100, 30);
	ASSERT_TRUE(Shows(p, "INPUT:", 30)) << Screen(p);
	for (const char *answer : {"1", "2", "2"}) {
		Type(p, answer);
		Press(p, "Enter");
	}
	// COPY writes the new file once the old one is set aside.
	for (int i = 0; i < 600 && Size(g.root + screen) <= 8; i++)
		usleep(50000);
	ASSERT_TRUE(Files(g.root + textures) ==
	            (std::vector<string>{"Screen.ptx", "Screen.ptx.old"}))
		<< Screen(p);
	Press(p, "C-c");
	EXPECT_TRUE(Shows(p, "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: Stopped by Ctrl+C\n"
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

// Two switchers in one game, each applying another design at nearly the
// same moment: the second waits until the first has copied, then copies
// its own. Each says the truth, the car ends with one design whole, and
// nothing is left beside it.
TEST(Wine, TwoAtOnce)
{
	const long long size = 2LL << 30;
	if (!Room(3ULL * size))
		GTEST_SKIP() << "skipped here: less than 6 GiB free in /tmp";
	TempGame g(true);
	const string iv = string(32 << 20, 'i'), v = string(32 << 20, 'v');
	ASSERT_TRUE(Put(g.root + assets + "V.ptx", v));
	// Applies design 2 (IV), and design 3 (V) once between returns; what
	// the car has after both.
	auto Pair = [&](const std::function<void()> &between) {
		Outcome first, second;
		std::thread one([&] { first = Switch("1\n2\n2\nn\n", {}, g.root + "/Switcher"); });
		between();
		second = Switch("1\n2\n3\nn\n", {}, g.root + "/Switcher");
		one.join();
		for (const Outcome *o : {&first, &second}) {
			EXPECT_EQ(o->status, 0) << o->out;
			EXPECT_TRUE(Has(o->out, "Design changed successfully!")) << o->out;
		}
		EXPECT_EQ(Files(g.root + textures), std::vector<string>{"Screen.ptx"});
		return Slurp(g.root + screen);
	};

	{
		SCOPED_TRACE("the second starts while the first one's COPY runs");
		ASSERT_EQ(truncate((g.root + assets + "IV.ptx").c_str(), size), 0);
		const string now = Pair([&] {
			// COPY runs once the old texture is set aside.
			for (int i = 0; i < 1000 && Files(g.root + textures).size() < 2; i++)
				usleep(10000);
		});
		EXPECT_TRUE(now == v) << "not the second run's design, whole";
	}
	ASSERT_TRUE(Put(g.root + assets + "IV.ptx", iv));
	std::mt19937 pick(std::random_device{}());
	for (int round = 0; round < 10; round++) {
		const int apart = std::uniform_int_distribution<int>(0, 200)(pick);
		SCOPED_TRACE("started " + std::to_string(apart) + " ms apart");
		const string now = Pair([&] { usleep(apart * 1000); });
		EXPECT_TRUE(now == iv || now == v) << "torn";
	}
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
	string said;
	if (FILE *f = popen(command.c_str(), "r")) {
		char buf[4096];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			said.append(buf, n);
		EXPECT_EQ(pclose(f), 0) << said;
	}
	said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
	for (const char *line : {
		     "ProductName=screen-switcher\n",
		     "FileDescription=Screen design switcher for the ZK7 Ostrivane\n",
		     "FileVersion=" SWITCHER_VERSION "\n",
		     "ProductVersion=" SWITCHER_VERSION "\n",
		     "fixed=" SWITCHER_VERSION ".0\n",
		     "LegalCopyright=Copyright (c) 2026 Quillmoor and the screen-switcher developers\n",
		     "OriginalFilename=screen-switcher.exe\n",
		     "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
		     "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
		     "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
		     "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
		     "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10, 11
		     "version=\"" SWITCHER_VERSION ".0\"",
		     "icon=256 48 32 16\n",
	     })
		EXPECT_TRUE(Has(said, line)) << line << " is not in:\n" << said;

	const string pe = Slurp(exe);
	ASSERT_GT(pe.size(), 0x40u);
	const size_t header = static_cast<unsigned char>(pe[0x3c]) | static_cast<unsigned char>(pe[0x3d]) << 8;
	ASSERT_EQ(pe.compare(header, 4, string("PE\0\0", 4)), 0);
	EXPECT_EQ(pe.compare(header + 8, 4, string(4, '\0')), 0) << "a time stamp in the PE header";
}

} // namespace
