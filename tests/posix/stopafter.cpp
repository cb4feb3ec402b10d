// Preloaded into the switcher: once the real rename has put the new texture
// in place, sends the process the signal numbered in $SWITCHER_STOP_AFTER,
// as a player's Ctrl+C or a closing terminal could in that moment.
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int rename(const char *from, const char *to)
{
	using Rename = int (*)(const char *, const char *);
	static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
	const int r = real(from, to);
	const char *sig = getenv("SWITCHER_STOP_AFTER");
	if (r == 0 && sig)
		kill(getpid(), atoi(sig));
	return r;
}
