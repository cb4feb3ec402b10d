// The texture copy, as the COPY line asks for it: the design's file into a
// new file of the texture's folder (unnamed where Linux allows, else a
// hidden name only a run gives), flushed and renamed over Screen.ptx, so
// that the car has the old texture or the new one, whole, at every moment.
// Relies on rename replacing a file at once, and on flock between runs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include "switcher.h"
#include "system.h"

namespace {

// A stop signal caught while a copy runs. The copy sees it at its next
// step, removes its file, and the run then ends by the signal. One that
// comes once the new texture is in place waits until the run has said so.
volatile sig_atomic_t stop;
Kept unstopped;
bool caught;

void Caught(int sig)
{
	stop = sig;
}

// Catches the stop signals. While the copy runs a read or write returns
// early (no SA_RESTART); once it is done, restart lets the words that say
// so reach the screen whole.
void Catch(int flags)
{
	CatchStops(Caught, flags, unstopped, !caught);
	caught = true;
}

// Gives the stop signals back, and ends the run by the one caught.
void Uncatch()
{
	if (!caught)
		return;
	RestoreStops(unstopped);
	caught = false;
	if (stop)
		raise(stop);
}

enum Side { FROM, FOLDER, TO };

// Moves every byte of in to out, in the kernel where it can, a step at a
// time: a stop is seen between two steps, within a fraction of a second
// even on a slow disk. EINTR once a stop was caught.
int Pour(int in, int out)
{
	static char buf[1 << 17];
	ssize_t n;
#ifdef __linux__
	// Each way moves from in's offset to out's, so one may take over from
	// another at any point.
	enum { RANGE, SEND, PLAIN } way = RANGE;
	const size_t step = 4 << 20;
#endif

	for (;;) {
		if (stop)
			return EINTR;
#ifdef __linux__
		if (way == RANGE)
			n = copy_file_range(in, nullptr, out, nullptr, step, 0);
		else if (way == SEND)
			n = sendfile(out, in, nullptr, step);
		else
#endif
		{
			n = read(in, buf, sizeof buf);
			for (ssize_t off = 0, w; n > 0 && off < n; off += w)
				while ((w = write(out, buf + off, n - off)) == -1)
					if (errno != EINTR)
						return errno;
					else if (stop)
						return EINTR;
		}
		if (n == 0)
			return 0;
		if (n > 0 || errno == EINTR)
			continue;
#ifdef __linux__
		// This pair of files is not for the way tried: take the next.
		if (way == RANGE && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
		                     errno == EOPNOTSUPP)) {
			way = SEND;
			continue;
		}
		if (way == SEND && (errno == EINVAL || errno == ENOSYS)) {
			way = PLAIN;
			continue;
		}
#endif
		return errno;
	}
}

// The start of the hidden names of the new files for the texture name:
// ".Screen.ptx.screen-switcher-", which no player or other program uses.
std::string Prefix(const std::string &name)
{
	return "." + name + ".screen-switcher-";
}

// Whether a file's name in the texture's folder is one that a run gave
// its new file: the prefix, then mkstemp's six letters or digits (Temp),
// or a process number and a count (Name).
bool Ours(const char *file, const std::string &prefix)
{
	static const char tail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
	if (strncmp(file, prefix.c_str(), prefix.size()) != 0)
		return false;
	const char *rest = file + prefix.size();
	const size_t n = strlen(rest);
	return n >= 3 && n <= 24 && strspn(rest, tail) == n;
}

// Locks fd, a new file for the texture, for as long as it is open, so that
// no other run takes it for a leftover (Sweep). Where the file system has
// no locks, no run gets one, and none removes the file.
void Lock(int fd)
{
	while (flock(fd, LOCK_EX) == -1 && errno == EINTR)
		;
}

// Removes the files that runs killed while they copied left in folder, by
// their names, which only this program gives; never one that another run is
// still writing: its writer holds its lock.
void Sweep(const std::string &folder, const std::string &name)
{
	const std::string prefix = Prefix(name);
	DIR *d = opendir(folder.c_str());

	if (!d)
		return;  // the copy finds the folder's fault itself
	while (const struct dirent *e = readdir(d)) {
		if (!Ours(e->d_name, prefix))
			continue;
		const std::string path = folder + "/" + e->d_name;
		struct stat a, b;
		if (lstat(path.c_str(), &a) == -1 || !S_ISREG(a.st_mode))
			continue;
		int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
		if (fd == -1)
			continue;
		// Still the file looked at, no one writes it, and it still has
		// that name: a writer renames its file only while it holds it.
		if (fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
		    flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &a) == 0 &&
		    a.st_dev == b.st_dev && a.st_ino == b.st_ino)
			(void)unlink(path.c_str());  // one left is only room taken
		close(fd);
	}
	closedir(d);
}

// Opens a new file for the texture name in folder, locked. On Linux it has
// no name until Name gives it one, so a run killed while it copies leaves
// nothing behind; elsewhere it is a hidden file named in tmp, which the
// next run removes if this one is killed.
int Temp(const std::string &folder, const std::string &name, std::string &tmp)
{
	struct stat a, b;
	int fd;

#ifdef O_TMPFILE
	fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
	if (fd != -1)
		Lock(fd);
	if (fd != -1 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
		return fd;
	// The file system has no unnamed files.
#endif
	for (int i = 0; i < 100; i++) {
		tmp = folder + "/" + Prefix(name) + "XXXXXX";
		if ((fd = mkstemp(&tmp[0])) == -1)
			break;
		Lock(fd);
		if (fstat(fd, &a) == 0 && lstat(tmp.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
		    a.st_ino == b.st_ino)
			return fd;
		// Another run took it for a leftover in the moment before the
		// lock: make another.
		close(fd);
		errno = EEXIST;
	}
	tmp.clear();
	return -1;
}

// Gives the unnamed file fd a hidden name in folder, to rename it over the
// texture.
int Name(int fd, const std::string &folder, const std::string &name, std::string &tmp)
{
	char self[32];

	snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
	for (int i = 0; i < 100; i++) {
		tmp = folder + "/" + Prefix(name) + std::to_string(getpid()) + "-" + std::to_string(i);
		int r = linkat(AT_FDCWD, self, AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
		if (r == -1 && errno == ENOENT)  // no /proc; root may link the file itself
			r = linkat(fd, "", AT_FDCWD, tmp.c_str(), AT_EMPTY_PATH);
#endif
		if (r == 0)
			return 0;
		if (errno != EEXIST)
			break;
	}
	tmp.clear();
	return errno;
}

// Replaces to with a copy of from, through a new file in folder: at every
// moment to is either the old file or the new one, whole. The new file
// keeps the old one's mode, and its owner and group where the system lets
// the run give them.
int Replace(const char *from, const char *to, const std::string &folder, Side &side)
{
	const char *slash = strrchr(to, '/');
	const std::string name = slash ? slash + 1 : to;
	struct stat st;
	bool existed = true;
	std::string tmp;
	int in, out, err = 0;

	side = FROM;
	// A named pipe would block the open until someone writes to it.
	if ((in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) == -1)
		return errno == EACCES ? UNREADABLE : errno;
	if (fstat(in, &st) == -1)
		err = errno;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR;
	else if (!S_ISREG(st.st_mode))
		err = NOTREG;
	else if (st.st_size == 0)
		err = EMPTY;  // a broken unpacking: no texture to put in place
	if (err) {
		close(in);
		return err;
	}

	side = TO;
	if (stat(to, &st) == 0) {
		// Respect a read-only texture, whoever runs the switcher: a rename
		// would get round it. One that no one may write is read-only to
		// root too, who may write any file, as Windows' read-only flag is
		// to an administrator. Nor is anything but a plain file replaced,
		// nor opened: an open of a named pipe would wait for a writer.
		if (S_ISDIR(st.st_mode))
			err = EISDIR;
		else if (!S_ISREG(st.st_mode))
			err = NOTREG;  // a named pipe, a device, a socket
		else if (access(to, W_OK) == -1)
			err = errno;
		else if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
			err = EACCES;
	} else if (errno == ENOENT) {
		existed = false;
		st.st_mode = umask(0);
		umask(st.st_mode);
		st.st_mode = 0666 & ~st.st_mode;
	} else {
		err = errno;
	}
	if (err) {
		close(in);
		return err;
	}

	side = FOLDER;
	Sweep(folder, name);
	if ((out = Temp(folder, name, tmp)) == -1) {
		err = errno;
		close(in);
		return err;
	}
	side = TO;
	err = Pour(in, out);
	close(in);  // read only: nothing to lose
	// Only root may give a file away, and only to a group it is in; else the
	// new texture belongs to whoever ran the switcher, with the old mode.
	if (!err && existed && fchown(out, st.st_uid, st.st_gid) == -1 && errno == EPERM)
		(void)fchown(out, static_cast<uid_t>(-1), st.st_gid);
	// A file system with no modes (FAT through FUSE, say) refuses any;
	// the new file is this run's own, so nothing else refuses it here.
	if (!err && fchmod(out, st.st_mode & 07777) == -1 && errno != ENOSYS && errno != EPERM &&
	    errno != EOPNOTSUPP && errno != ENOTSUP)
		err = errno;
	if (!err && fsync(out) == -1)
		err = errno;
	if (!err && tmp.empty() && (err = Name(out, folder, name, tmp)) != 0)
		side = FOLDER;
	if (!err && stop)
		err = EINTR;
	if (!err && rename(tmp.c_str(), to) == -1)
		err = errno;
	// From here the switch is done: a stop now ends the run only once it
	// has said so (EndIfStopped).
	if (err && !tmp.empty())
		unlink(tmp.c_str());
	// Closed once renamed, so that no other run takes the file for a
	// leftover before; fsync has already said whether its bytes are safe.
	(void)close(out);
	if (err)
		return err;

	// Make the rename itself durable. Some file systems refuse fsync on
	// a folder; the new texture is in place all the same.
	int dir = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
	if (dir != -1) {
		(void)fsync(dir);
		close(dir);
	}
	return 0;
}

} // namespace

int Copy(const char *line, std::string &bad)
{
	std::string path[2];
	struct sigaction ign = {}, xfsz;
	Side side;
	int err;

	fflush(stdout);
	if ((err = Quoted(line, path, 2, bad)) != 0)
		return err;
	const std::string from = Path(path[0]), to = Path(path[1]);
	const size_t cut = to.rfind('/');
	const std::string folder = cut == std::string::npos ? "." : to.substr(0, cut);

	// A file size limit makes write fail instead of ending the process.
	ign.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ign, &xfsz);
	Catch(0);
	err = Replace(from.c_str(), to.c_str(), folder, side);
	sigaction(SIGXFSZ, &xfsz, nullptr);
	if (err) {
		Uncatch();
		bad = side == FROM ? from : side == FOLDER ? folder : to;
	} else {
		Catch(SA_RESTART);  // held until EndIfStopped
	}
	return err;
}

void EndIfStopped()
{
	fflush(stdout);
	Uncatch();
}

bool Pending(const char *line)
{
	// A switch cut short here leaves the texture whole, old or new: at
	// most a file of the run's own beside it, which the next copy removes.
	(void)line;
	return false;
}
