// Games, their files, and small file helpers (game.h).
#include "game.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

std::string CopyLine(const std::string &stem)
{
	// Raw strings keep the backslashes and quotes as typed. Both paths are relative to the
	// switcher's folder: stem HP1 copies files\ZK7\Ostrivane\HP1.ptx over the car's Screen.ptx.
	return R"(COPY "files\ZK7\Ostrivane\)" + stem +
	       R"(.ptx" "..\Autos\ZK7_Ostrivane\Textures\Screen.ptx" > NUL)";
}

std::string ShowLine(const std::string &stem)
{
	return R"(CALL "files\ZK7\Ostrivane\)" + stem + R"(.jpg")";
}

std::string Temp()
{
	std::string t = getenv("TMPDIR") ? getenv("TMPDIR") : "";
	// "/var/tmp//" becomes "/var/tmp", while a lone "/" stays, so the test for an absolute path
	// still has a first character to look at.
	while (t.size() > 1 && t.back() == '/')
		t.pop_back();
	const bool plain = t.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
	                                       "0123456789/._-") == std::string::npos;
	return !t.empty() && t[0] == '/' && plain ? t : "/tmp";
}

std::string MakeGame(bool stocked)
{
	std::string tmpl = Temp() + "/switcher-game.XXXXXX";
	// mkdtemp writes the name it chose over the X's in place, so tmpl then holds the real path.
	if (!mkdtemp(tmpl.data()))
		throw std::runtime_error(NOT_READY "mkdtemp failed in " + Temp());
	std::string root = tmpl, assets = root + "/Switcher/files/ZK7/Ostrivane";
	if (system(("mkdir -p " + assets + " " + root + "/Autos/ZK7_Ostrivane/Textures").c_str()) != 0)
		throw std::runtime_error(NOT_READY "mkdir failed in " + root);
	if (!stocked)
		return root;
	// Once one write fails, ok stays false and the && skips the rest, so a single check covers
	// every file.
	bool ok = Put(root + screen, "original");
	for (const char *stem : stems)
		ok = ok && Put(assets + "/" + stem + ".ptx", std::string("texture ") + stem) &&
		     Put(assets + "/" + stem + ".jpg", std::string("picture ") + stem);
	if (!ok)
		throw std::runtime_error(NOT_READY "could not stock " + root);
	return root;
}

bool RemoveGame(const std::string &root)
{
	// With -f a folder already gone counts as removed. The path reaches the shell unquoted, so it
	// must be one built on Temp().
	return system(("rm -rf " + root).c_str()) == 0;
}

TempGame::~TempGame()
{
	if (!RemoveGame(root))
		fprintf(stderr, "could not remove %s\n", root.c_str());
}

const std::vector<std::string> keepsakes = {".Screen.ptx.backup", ".Screen.ptx.orig",
                                            ".Screen.ptx.swp"};

int Folders(const std::string &path)
{
	// A name at a time, from the root, so that no path passed is longer
	// than one name.
	int at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	// Starting at 1 skips the leading slash, so path must be absolute. "/a//b/" yields a, an empty
	// name and b; the empty one is passed over.
	for (size_t start = 1; at != -1 && start < path.size();) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		const std::string name = path.substr(start, end - start);
		start = end + 1;
		if (name.empty())
			continue;
		// A name that exists is accepted here even if it is a plain file; O_DIRECTORY below then
		// refuses it and -1 is returned.
		if (mkdirat(at, name.c_str(), 0755) == -1 && errno != EEXIST) {
			close(at);
			return -1;
		}
		// The next folder is opened relative to at, so at can be closed only afterwards.
		const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		close(at);
		at = next;
	}
	return at;
}

std::vector<std::string> Files(const std::string &dir)
{
	std::vector<std::string> names;
	// A folder that cannot be opened gives an empty list, the same as an empty one.
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d))
			if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
				names.push_back(e->d_name);
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

std::string Windows(const std::string &path)
{
	std::string w = "Z:" + path;
	std::replace(w.begin(), w.end(), '/', '\\');
	return w;
}

std::string Slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	// A missing or empty file leaves the stream empty, so both give "".
	s << f.rdbuf();
	return s.str();
}

bool Put(const std::string &path, const std::string &data)
{
	std::ofstream f(path, std::ios::binary);
	f << data;
	// Buffered data may reach the disk only on closing, so a full disk can show only after this.
	f.close();
	return !f.fail();
}


void Check(bool ok, const char *what)
{
	if (!ok)
		throw std::runtime_error(std::string(NOT_READY) + what + ": " + strerror(errno));
}





bool Room(unsigned long long bytes)
{
	struct statvfs fs;
	// If the free space cannot be read, there is taken to be room. The cast makes the product 64
	// bits wide: 1000 blocks of 4096 are 4096000 bytes.
	return statvfs(Temp().c_str(), &fs) != 0 || static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= bytes;
}

bool Mountable()
{
	std::string dir = Temp() + "/switcher-mount.XXXXXX";
	if (!mkdtemp(dir.data()))
		return false;
	// A mount that cannot be undone counts as no.
	const bool can = mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) == 0 && umount(dir.c_str()) == 0;
	rmdir(dir.c_str());
	return can;
}

bool PutOpener(const std::string &bin, const std::string &noted, const std::string &then)
{
	const std::string opener = bin + "/xdg-open";
	// The paths stand in single quotes, so they must hold none themselves. The command in then
	// runs even if noting failed, and its status becomes the script's.
	return Put(opener, "#!/bin/sh\necho \"$@\" > '" + noted + ".tmp' && /bin/mv '" + noted +
	                           ".tmp' '" + noted + "'\n" + then + "\n") &&
	       chmod(opener.c_str(), 0755) == 0;
}

std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>> &values)
{
	// Moving on by the value's length keeps a value that holds its own name from being replaced
	// forever. Pairs apply in turn, so a later name is also replaced inside earlier values. A name
	// must not be empty.
	for (const auto &[name, value] : values)
		for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
			text.replace(at, name.size(), value);
	return text;
}
