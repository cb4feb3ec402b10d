// The POSIX texture copy for real, in a game folder: a whole replacement
// that keeps mode, owner and group, links, rights, leftovers, and every
// failure naming its path.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder.h"
#include "game.h"
#include "switcher.h"

namespace {

using std::string;

// The switcher's folder is the working one.
const string line = CopyLine("V");
const string folder = ".." + textures, texture = ".." + screen;

using CopyTest = InGame;

TEST_F(CopyTest, ReplacesTheTextureWholeAndKeepsItsMode)
{
	string big(3 << 20, 'v');
	for (size_t i = 0; i < big.size(); i += 4093)
		big[i] = static_cast<char>(i);
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", big)) << NOT_READY;
	ASSERT_TRUE(Put(texture, "old texture")) << NOT_READY;
	ASSERT_EQ(chmod(texture.c_str(), 0640), 0) << NOT_READY;
	// Whoever has the old texture open keeps reading it whole: the new one
	// comes in by rename, never by writing into the old file.
	std::ifstream reader(texture, std::ios::binary);

	string bad;
	EXPECT_EQ(Copy(line.c_str(), bad), 0) << bad;
	EXPECT_EQ(Slurp(texture), big);
	struct stat st;
	ASSERT_EQ(stat(texture.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	std::stringstream old;
	old << reader.rdbuf();
	EXPECT_EQ(old.str(), "old texture");
	EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"});
}

// A Screen.ptx that is a link to another file, even to a design's own
// texture, is replaced by a file of its own: the other name keeps its bytes.
TEST_F(CopyTest, ReplacesALinkNotWhatItLeadsTo)
{
	for (auto link : {&::link, &::symlink}) {
		SCOPED_TRACE(link == &::link ? "hard link" : "symbolic link");
		ASSERT_EQ(system("rm -f ../Autos/ZK7_Ostrivane/Textures/*"), 0) << NOT_READY;
		ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "texture V")) << NOT_READY;
		ASSERT_TRUE(Put("files/ZK7/Ostrivane/IV.ptx", "texture IV")) << NOT_READY;
		ASSERT_EQ(link((root + "/Switcher/files/ZK7/Ostrivane/V.ptx").c_str(), texture.c_str()), 0) << NOT_READY;

		string bad;
		EXPECT_EQ(Copy(CopyLine("IV").c_str(), bad), 0) << bad;
		struct stat st;
		ASSERT_EQ(lstat(texture.c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_nlink, 1u);
		EXPECT_EQ(Slurp(texture), "texture IV");
		EXPECT_EQ(Slurp("files/ZK7/Ostrivane/V.ptx"), "texture V");
	}
}

// Runs Copy in a process of its own, as the user and groups given where the
// test runs as root (else as the test's own user), and returns what it
// returned and the path it named, as "ERR PATH"; a copy still running after
// 60 s is killed, and said to be.
string CopyAs(uid_t uid, gid_t gid, std::vector<gid_t> groups)
{
	int report[2];
	if (pipe(report) != 0)
		return "no pipe";
	const pid_t pid = fork();
	if (pid == 0) {
		if (geteuid() == 0 && (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 ||
		                       setuid(uid) != 0))
			_exit(127);
		string bad;
		const int err = Copy(line.c_str(), bad);
		const string r = std::to_string(err) + " " + bad;
		_exit(write(report[1], r.data(), r.size()) == static_cast<ssize_t>(r.size()) ? 0 : 127);
	}
	close(report[1]);
	const int st = Reap(pid, 60);
	char buf[256];
	const ssize_t n = read(report[0], buf, sizeof buf);
	close(report[0]);
	if (st == -1)
		return "the copy did not end within 60 s: killed";
	if (st != 0)
		return "the copy did not report";
	return string(buf, n > 0 ? n : 0);
}

const uid_t nobody = 65534;

// Run as root, the switcher leaves the texture to its owner and group,
// with its mode. Run by a user who may not give the file to its owner, but
// is in its group, it keeps the group.
TEST_F(CopyTest, KeepsOwnerAndGroup)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "skipped here: only root can give a file to another user";
	const struct {
		const char *name;
		uid_t user;       // who runs the copy
		uid_t owner;      // of the new texture
		mode_t mode;      // of the texture
	} cases[] = {
		{.name = "as root", .user = 0, .owner = 1234, .mode = 0600},
		{.name = "as a user in the texture's group", .user = nobody, .owner = nobody, .mode = 0664},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
		ASSERT_TRUE(Put(texture, "old")) << NOT_READY;
		ASSERT_EQ(chown(texture.c_str(), 1234, 5678), 0) << NOT_READY;
		ASSERT_EQ(chmod(texture.c_str(), k.mode), 0) << NOT_READY;
		ASSERT_EQ(chmod(root.c_str(), 0755), 0) << NOT_READY;
		ASSERT_EQ(chmod(folder.c_str(), 0777), 0) << NOT_READY;

		EXPECT_EQ(CopyAs(k.user, k.user, {5678}), "0 ");
		struct stat st;
		ASSERT_EQ(stat(texture.c_str(), &st), 0);
		EXPECT_EQ(st.st_uid, k.owner);
		EXPECT_EQ(st.st_gid, 5678u);
		EXPECT_EQ(st.st_mode & 07777, k.mode);
		EXPECT_EQ(Slurp(texture), "new");
	}
}

// What the player's user may not do: write Screen.ptx, or into the
// Textures folder (while Screen.ptx itself may be written), or read a
// design's file. The error names the file or the folder, and tells reading
// from writing. Root may do anything, so there the copy runs as nobody;
// but a texture that no one may write is the player's word not to change
// it, which root keeps too.
TEST_F(CopyTest, RefusedByRights)
{
	const struct {
		const char *name;
		string chmod;     // a chmod command line, run in the switcher's folder
		int err;
		string bad;
		uid_t user = nobody;  // who runs the copy, where the test runs as root
	} cases[] = {
		// Its group may write it, the user may not.
		{.name = "the texture is not the user's to write", .chmod = "chmod 0464 " + texture,
		 .err = EACCES, .bad = texture},
		{.name = "the texture is read-only, to root too", .chmod = "chmod 0444 " + texture,
		 .err = EACCES, .bad = texture, .user = 0},
		{.name = "the folder takes no new file",
		 .chmod = "chmod 0555 ../Autos/ZK7_Ostrivane/Textures", .err = EACCES, .bad = folder},
		{.name = "the design's file can't be read", .chmod = "chmod 0000 files/ZK7/Ostrivane/V.ptx",
		 .err = UNREADABLE, .bad = "files/ZK7/Ostrivane/V.ptx"},
	};
	for (const auto &k : cases) {
		SCOPED_TRACE(k.name);
		ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
		ASSERT_TRUE(Put(texture, "old")) << NOT_READY;
		ASSERT_EQ(chmod(texture.c_str(), 0666), 0) << NOT_READY;
		ASSERT_EQ(chmod(root.c_str(), 0755), 0) << NOT_READY;
		ASSERT_EQ(chmod(folder.c_str(), 0777), 0) << NOT_READY;
		ASSERT_EQ(system(k.chmod.c_str()), 0) << NOT_READY;

		EXPECT_EQ(CopyAs(k.user, k.user, {}), std::to_string(k.err) + " " + k.bad);
		EXPECT_EQ(Slurp(texture), "old");
		EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"});
		ASSERT_EQ(system("chmod 0755 ../Autos/ZK7_Ostrivane/Textures && "
		                 "chmod 0644 files/ZK7/Ostrivane/V.ptx"),
		          0) << NOT_READY;
	}
}

TEST_F(CopyTest, CreatesAMissingTexture)
{
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
	string bad;
	EXPECT_EQ(Copy(line.c_str(), bad), 0) << bad;
	EXPECT_EQ(Files(folder), std::vector<string>{"Screen.ptx"});
	EXPECT_EQ(Slurp(texture), "new");
}

// The files a player or an editor keeps beside the texture stay, an
// editor's swap file held open among them; a file that a killed run left,
// by the name only a run gives, goes.
TEST_F(CopyTest, RemovesOnlyItsOwnLeftovers)
{
	ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
	ASSERT_TRUE(Put(texture, "old")) << NOT_READY;
	for (const string &f : keepsakes)
		ASSERT_TRUE(Put(folder + "/" + f, "kept")) << NOT_READY;
	const int swap = open((folder + "/.Screen.ptx.swp").c_str(), O_RDWR);
	ASSERT_NE(swap, -1);
	ASSERT_TRUE(Put(folder + "/.Screen.ptx.screen-switcher-Ab12Cd", "left by a killed run")) << NOT_READY;

	string bad;
	EXPECT_EQ(Copy(line.c_str(), bad), 0) << bad;
	close(swap);
	std::vector<string> left = keepsakes;
	left.push_back("Screen.ptx");
	EXPECT_EQ(Files(folder), left);
	for (const string &f : keepsakes)
		EXPECT_EQ(Slurp(folder + "/" + f), "kept") << f;
	EXPECT_EQ(Slurp(texture), "new");
}

TEST_F(CopyTest, FailuresNameThePathAndLeaveTheTexture)
{
	struct {
		const char *name;
		void (*arrange)(const string &root);
		int err;
		string bad;
		const char *left = "old texture";  // in Screen.ptx afterwards, if anything
	} cases[] = {
		{"source missing", [](const string &) {}, ENOENT, "files/ZK7/Ostrivane/V.ptx"},
		{"source is a folder",
		 [](const string &) { ASSERT_EQ(mkdir("files/ZK7/Ostrivane/V.ptx", 0755), 0) << NOT_READY; },
		 EISDIR, "files/ZK7/Ostrivane/V.ptx"},
		// A pipe would block the run until someone writes to it.
		{"source is a named pipe",
		 [](const string &) { ASSERT_EQ(mkfifo("files/ZK7/Ostrivane/V.ptx", 0644), 0) << NOT_READY; },
		 NOTREG, "files/ZK7/Ostrivane/V.ptx"},
		// A broken unpacking leaves a design's file with nothing in it.
		{"source is empty", [](const string &) { ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "")) << NOT_READY; },
		 EMPTY, "files/ZK7/Ostrivane/V.ptx"},
		{"textures folder missing",
		 [](const string &root) {
			 ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
			 ASSERT_EQ(system(("rm -rf " + root + "/Autos/ZK7_Ostrivane/Textures").c_str()), 0) << NOT_READY;
		 },
		 ENOENT, "../Autos/ZK7_Ostrivane/Textures", nullptr},
		{"screen is a folder",
		 [](const string &) {
			 ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
			 ASSERT_EQ(unlink(texture.c_str()), 0) << NOT_READY;
			 ASSERT_EQ(mkdir(texture.c_str(), 0755), 0) << NOT_READY;
		 },
		 EISDIR, "../Autos/ZK7_Ostrivane/Textures/Screen.ptx", nullptr},
		// With no writer, an open of it for reading would wait for one.
		{"screen is a named pipe",
		 [](const string &) {
			 ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
			 ASSERT_EQ(unlink(texture.c_str()), 0) << NOT_READY;
			 ASSERT_EQ(mkfifo(texture.c_str(), 0644), 0) << NOT_READY;
		 },
		 NOTREG, "../Autos/ZK7_Ostrivane/Textures/Screen.ptx", nullptr},
		{"screen is a socket",
		 [](const string &) {
			 ASSERT_TRUE(Put("files/ZK7/Ostrivane/V.ptx", "new")) << NOT_READY;
			 ASSERT_EQ(unlink(texture.c_str()), 0) << NOT_READY;
			 struct sockaddr_un a = {};
			 a.sun_family = AF_UNIX;
			 texture.copy(a.sun_path, sizeof a.sun_path - 1);
			 const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
			 ASSERT_NE(fd, -1) << NOT_READY;
			 const bool bound = bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0;
			 close(fd);  // the socket's file stays
			 ASSERT_TRUE(bound) << NOT_READY << strerror(errno);
		 },
		 NOTREG, "../Autos/ZK7_Ostrivane/Textures/Screen.ptx", nullptr},
	};
	for (auto &k : cases) {
		SCOPED_TRACE(k.name);
		ASSERT_EQ(system("rm -rf files/ZK7/Ostrivane/* ../Autos/ZK7_Ostrivane/Textures && "
		                 "mkdir -p ../Autos/ZK7_Ostrivane/Textures"),
		          0) << NOT_READY;
		ASSERT_TRUE(Put(texture, "old texture")) << NOT_READY;
		k.arrange(root);
		struct stat was = {}, is = {};
		const bool there = lstat(texture.c_str(), &was) == 0;
		// In a process of its own, so that a copy that waits fails here.
		EXPECT_EQ(CopyAs(geteuid(), getegid(), {}), std::to_string(k.err) + " " + k.bad);
		EXPECT_EQ(lstat(texture.c_str(), &is) == 0, there) << "Screen.ptx came or went";
		EXPECT_TRUE(!there || (is.st_ino == was.st_ino && is.st_mode == was.st_mode))
			<< "Screen.ptx is another file";
		if (k.left) {
			EXPECT_EQ(Slurp(texture), k.left);
		}
		for (const string &f : Files(folder))
			EXPECT_EQ(f, "Screen.ptx") << "left behind";
	}
}

} // namespace
