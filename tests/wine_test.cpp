// The Windows build under Wine, in a game folder: the command interpreter
// carries out CLS, COPY and PAUSE. Input comes from a pipe, as from a
// script. The whole runs of the Wine suite use the real program with its
// pauses; the faults use the same program built without them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "run.h"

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

// Design 2 (GTA IV) applied to a Screen.ptx in trouble: whatever happens,
// the car ends with the new texture, whole, or with exactly the old one,
// and no other file is written.
TEST(Wine, KeepsTheTexture)
{
	const string done = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
	                    "Design changed successfully!\r\n";
	const string failed = "Applying the selected Design:GTA IV Style.\r\n\r\n\r\n"
	                      "ERROR! The design could not be copied.\r\n"
	                      "..\\Autos\\ZK7_Ostrivane\\Textures\\Screen.ptx: ";
	const string rights = "If the game lies in a protected folder such as Program Files, start "
	                      "the switcher as administrator; or clear the file's read-only flag.\r\n";
	struct Case {
		const char *name;
		void (*arrange)(const string &root);
		string said;     // what the apply screen says
		string texture;  // Screen.ptx afterwards
		std::vector<string> files;  // all that is in the Textures folder afterwards
		long limit = 0;  // on the size of the files the run writes
		bool held = false;
		bool symlink = false;  // Screen.ptx stays one
	} cases[] = {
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
		 "texture V", {"Screen.ptx"}, 0, false, true},
		// COPY stops part way and may even say that it succeeded.
		{"file size limit reached part way",
		 [](const string &root) { ASSERT_TRUE(Put(root + assets + "IV.ptx", string(16 << 20, 'i'))); },
		 failed + "Copied only in part\r\nPress any key to continue.", "original", {"Screen.ptx"},
		 8 << 20},
		{"read-only texture",
		 [](const string &root) { ASSERT_EQ(chmod((root + screen).c_str(), 0444), 0); },
		 failed + "Permission denied\r\n" + rights, "original", {"Screen.ptx"}},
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
		{"no texture yet",
		 [](const string &root) { ASSERT_EQ(unlink((root + screen).c_str()), 0); }, done,
		 "texture IV", {"Screen.ptx"}},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		TempGame g(true);
		const string &root = g.root;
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
