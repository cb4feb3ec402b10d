// The real program with the car's Textures folder on the disks players
// keep games on beside Linux: NTFS through ntfs-3g, exFAT through
// exfat-fuse, FAT through fusefat. None of them has unnamed files, so the
// new texture is written to a named hidden file first, as on macOS; FAT
// through fusefat has no modes or owners at all. Each disk is an image
// the test makes and mounts, which needs root.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "pseudoterminal.h"

namespace {

using std::string;

struct Kind {
	const char *name;
	const char *make;   // makes a file system in the image {img}
	const char *mount;  // mounts {img} on {dir}, printing a loop device it set up
	const char *tools;  // the commands it needs
	bool stops;         // the stops are tried on it too
};

const Kind kinds[] = {
	{"ntfs_3g", "mkntfs -F -Q -q {img}", "ntfs-3g {img} {dir}", "mkntfs ntfs-3g", true},
	// exfat-fuse mounts block devices only.
	{"exfat_fuse", "mkfs.exfat {img}", "d=$(losetup -f --show {img}) && echo $d && mount.exfat-fuse $d {dir}",
	 "mkfs.exfat mount.exfat-fuse losetup", true},
	// No modes and no owners at all. fusefat serves one request at a time,
	// so the test can't watch a copy on it.
	{"fusefat", "mkfs.vfat {img}", "fusefat -o rw+ {img} {dir}", "mkfs.vfat fusefat", false},
};

void PrintTo(const Kind &k, std::ostream *os)
{
	*os << k.name;
}

// A stocked game whose Textures folder is a fresh disk of the kind, with
// the original Screen.ptx on it; gone, disk and all, however the test ends.
struct Game : TempGame {
	string textures, loop;
	bool mounted = false, ready = false;

	explicit Game(const Kind &k) : TempGame(true), textures(root + "/Autos/ZK7_Ostrivane/Textures")
	{
		const string img = root + "/disk.img";
		int st = -1;
		Shell("truncate -s 1536M " + img + " && " + Fill(k.make, {{"{img}", img}, {"{dir}", textures}}) + " >/dev/null 2>&1",
		    &st);
		if (st != 0)
			return;
		// The disk takes the place of the folder, which must be empty.
		loop = Shell("rm " + textures + "/Screen.ptx && " + Fill(k.mount, {{"{img}", img}, {"{dir}", textures}}) +
		             " 2>/dev/null", &st);
		loop = loop.substr(0, loop.find('\n'));
		mounted = st == 0;
		ready = mounted && Put(textures + "/Screen.ptx", "original");
	}
	~Game()
	{
		if (mounted && system(("umount " + textures).c_str()) != 0)
			fprintf(stderr, "could not unmount %s\n", textures.c_str());
		if (!loop.empty() && system(("losetup -d " + loop).c_str()) != 0)
			fprintf(stderr, "could not detach %s\n", loop.c_str());
	}
	// The files in Textures that a run may leave: all but the disk's own.
	std::vector<string> Left() const { return Files(textures); }
};

// A texture as a test can show it: whole if small, else its head and size.
string Texture(const string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return "(none)";
	if (st.st_size <= 64)
		return Slurp(path);
	return Slurp(path).substr(0, 64) + "... (" + std::to_string(st.st_size) + " bytes)";
}

// Starts a switch to design 3 (GTA V), whose texture is large, and waits
// until its new file on the disk has some of it.
Term Copying(const Game &g)
{
	Term t = Start({SWITCHER_FAST}, g.root + "/Switcher");
	Type(t, "1\n2\n3\n");
	EXPECT_TRUE(WaitUntil("a copy begins", 10, [&] {
		for (const string &f : g.Left()) {
			struct stat st;
			if (f != "Screen.ptx" && stat((g.textures + "/" + f).c_str(), &st) == 0 && st.st_size > 0)
				return true;
		}
		return false;
	}, 0.025)) << t.seen;
	return t;
}

class Disk : public ::testing::TestWithParam<Kind> {
protected:
	void SetUp() override
	{
		const Kind &k = GetParam();
		if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
			GTEST_SKIP() << "skipped here: mounting a FUSE disk needs root and /dev/fuse";
		int st;
		Shell(string("for t in ") + k.tools + "; do command -v $t || exit 1; done", &st);
		if (st != 0)
			GTEST_SKIP() << "skipped here: needs " << k.tools << " (scripts/setup installs them)";
		if (!Room(3ULL << 30))
			GTEST_SKIP() << "skipped here: less than 3 GiB free in /tmp";
	}
};

// A switch, Ctrl+C and SIGTERM during the copy of a large texture, and
// SIGKILL followed by another run: the car has the old texture or the new
// one, whole, a stop ends the run at once, and nothing else stays
// on the disk once a run has ended as it should.
TEST_P(Disk, SwitchesAndStops)
{
	const Kind &k = GetParam();
	{
		SCOPED_TRACE("a switch");
		Game g(k);
		ASSERT_TRUE(g.ready) << "could not make or mount the " << k.name << " disk";
		Term t = Start({SWITCHER_FAST}, g.root + "/Switcher");
		Type(t, "1\n2\n3\nn\n");
		EXPECT_EQ(Finish(t), 0) << t.seen;
		EXPECT_NE(t.seen.find("Design changed successfully!"), string::npos) << t.seen;
		EXPECT_EQ(Texture(g.textures + "/Screen.ptx"), "texture V");
		EXPECT_EQ(g.Left(), std::vector<string>{"Screen.ptx"});
	}
	if (!k.stops)
		return;
	for (int sig : {SIGINT, SIGTERM}) {
		SCOPED_TRACE(strsignal(sig));
		Game g(k);
		ASSERT_TRUE(g.ready);
		// Sparse, so that it takes no room here; every byte is copied.
		ASSERT_EQ(truncate((g.root + "/Switcher/files/ZK7/Ostrivane/V.ptx").c_str(), 1LL << 30), 0) << NOT_READY;
		Term t = Copying(g);
		const double at = Clock();
		if (sig == SIGINT)
			Type(t, "\x03");  // Ctrl+C, as the terminal sends it
		else
			kill(t.pid, sig);
		EXPECT_EQ(Finish(t), 128 + sig) << t.seen;
		// A bound for a machine busy with other tests: the copy itself
		// takes far longer on these disks.
		EXPECT_LT(Clock() - at, 5.0) << "the copy went on after the stop";
		EXPECT_EQ(Texture(g.textures + "/Screen.ptx"), "original");
		EXPECT_EQ(g.Left(), std::vector<string>{"Screen.ptx"});
	}
	{
		SCOPED_TRACE("SIGKILL, then another run beside a player's own files");
		Game g(k);
		ASSERT_TRUE(g.ready);
		ASSERT_EQ(truncate((g.root + "/Switcher/files/ZK7/Ostrivane/V.ptx").c_str(), 1LL << 30), 0) << NOT_READY;
		Term t = Copying(g);
		kill(t.pid, SIGKILL);
		EXPECT_EQ(Finish(t), 128 + SIGKILL);
		EXPECT_EQ(Texture(g.textures + "/Screen.ptx"), "original");
		EXPECT_EQ(g.Left().size(), 2u) << "the killed run left nothing to clean up";

		// A backup, and an editor's swap file that it holds open.
		for (const string &f : keepsakes)
			ASSERT_TRUE(Put(g.textures + "/" + f, "kept")) << NOT_READY;
		const int swap = open((g.textures + "/.Screen.ptx.swp").c_str(), O_RDWR);
		ASSERT_NE(swap, -1);
		Term again = Start({SWITCHER_FAST}, g.root + "/Switcher");
		Type(again, "1\n2\n2\nn\n");
		EXPECT_EQ(Finish(again), 0) << again.seen;
		close(swap);
		EXPECT_EQ(Texture(g.textures + "/Screen.ptx"), "texture IV");
		std::vector<string> left = keepsakes;
		left.push_back("Screen.ptx");
		EXPECT_EQ(g.Left(), left) << "the killed run's file stayed, or a player's went";
	}
}

INSTANTIATE_TEST_SUITE_P(Disks, Disk, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind> &i) { return string(i.param.name); });

} // namespace
