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
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Way(const char *way)
{
	const char *w = getenv("COPYONE_WAY");
	return w && strcmp(w, way) == 0;
}

// Waits before a step of the copy, if the test asks for a slow one.
void Slow()
{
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

} // namespace

extern "C" {

ssize_t copy_file_range(int in, off_t *in_off, int out, off_t *out_off, size_t n,
                        unsigned flags)
{
	if (getenv("COPYONE_WAY")) {
		errno = EXDEV;
		return -1;
	}
	Slow();
	static auto real = Real<ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned)>(
		"copy_file_range");
	return real(in, in_off, out, out_off, n, flags);
}

ssize_t sendfile(int out, int in, off_t *off, size_t n)
{
	if (Way("plain") || Way("short")) {
		errno = EINVAL;
		return -1;
	}
	Slow();
	static auto real = Real<ssize_t (*)(int, int, off_t *, size_t)>("sendfile");
	return real(out, in, off, n);
}

ssize_t write(int fd, const void *buf, size_t n)
{
	static auto real = Real<ssize_t (*)(int, const void *, size_t)>("write");
	if (Copying(fd)) {
		Slow();
		if (Way("short") && n > 1000)
			n = 1000;
	}
	return real(fd, buf, n);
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
