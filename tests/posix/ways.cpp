// Linked into copyone: lets a test choose the way the real copy takes on
// this machine, by the environment, as other machines and file systems
// would choose it.
//   COPYONE_WAY=send   the kernel can't copy between these files
//                      (copy_file_range: EXDEV): sendfile
//   COPYONE_WAY=plain  nor send them (sendfile: EINVAL): read and write,
//                      the only way macOS has
//   COPYONE_WAY=short  as plain, and a write takes at most 1000 bytes
//   COPYONE_NAMED=1    the file system has no unnamed files (O_TMPFILE)
//   COPYONE_SLOW=MS    each step of the copy waits MS ms first
//   COPYONE_GATE=PATH  each step after the first waits while PATH exists
//                      (a minute at most): the copy holds in mid-copy
// Used() tells which ways moved bytes.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The way asked for; "" for the kernel's own, the way of this machine.
bool Way(const char *way)
{
	const char *w = getenv("COPYONE_WAY");
	return strcmp(w ? w : "", way) == 0;
}

// The ways that moved bytes, by their bits.
enum { RANGE = 1, SEND = 2, PLAIN = 4 };
unsigned used;

// Waits before a step of the copy, if the test asks for a slow one, or
// holds it at the gate.
void Slow()
{
	static int steps;
	if (const char *gate = getenv("COPYONE_GATE"))
		for (int i = 0; steps > 0 && i < 6000 && access(gate, F_OK) == 0; i++)
			usleep(10000);
	steps++;
	const char *ms = getenv("COPYONE_SLOW");
	if (!ms)
		return;
	const long n = atol(ms);
	struct timespec t = {n / 1000, n % 1000 * 1000000};
	nanosleep(&t, nullptr);  // a signal may end it early: so may a real disk
}

// Whether fd is a file of the copy: a regular one, not standard output.
bool Copying(int fd)
{
	struct stat st;
	return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

template <class F> F Real(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Notes that a way moved bytes, and returns what it returned.
ssize_t Moved(unsigned way, ssize_t n)
{
	if (n > 0)
		used |= way;
	return n;
}

} // namespace

std::string Used()
{
	std::string ways;
	for (const auto &[bit, name] : {std::pair{RANGE, "range"}, std::pair{SEND, "send"},
	                                std::pair{PLAIN, "plain"}})
		if (used & bit)
			ways += ways.empty() ? name : std::string(" ") + name;
	return ways;
}

extern "C" {

ssize_t copy_file_range(int in, off_t *in_off, int out, off_t *out_off, size_t n,
                        unsigned flags)
{
	if (!Way("")) {
		errno = EXDEV;
		return -1;
	}
	Slow();
	static auto real = Real<ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned)>(
		"copy_file_range");
	return Moved(RANGE, real(in, in_off, out, out_off, n, flags));
}

ssize_t sendfile(int out, int in, off_t *off, size_t n)
{
	if (Way("plain") || Way("short")) {
		errno = EINVAL;
		return -1;
	}
	Slow();
	static auto real = Real<ssize_t (*)(int, int, off_t *, size_t)>("sendfile");
	return Moved(SEND, real(out, in, off, n));
}

ssize_t write(int fd, const void *buf, size_t n)
{
	static auto real = Real<ssize_t (*)(int, const void *, size_t)>("write");
	if (!Copying(fd))
		return real(fd, buf, n);
	Slow();
	if (Way("short") && n > 1000)
		n = 1000;
	return Moved(PLAIN, real(fd, buf, n));
}

int open(const char *path, int flags, ...)
{
	static auto real = Real<int (*)(const char *, int, ...)>("open");
	mode_t mode = 0;
	if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	if ((flags & O_TMPFILE) == O_TMPFILE && getenv("COPYONE_NAMED")) {
		errno = EOPNOTSUPP;
		return -1;
	}
	return real(path, flags, mode);
}

} // extern "C"
