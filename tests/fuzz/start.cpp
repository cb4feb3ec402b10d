// The program's start-up under another name: the fuzzer has main. The
// fuzzer's runs take no arguments, so none is a launch.
#include <cstdlib>

#define main Switcher
#include "main.cpp"

void Launch(int, char **)
{
	abort();
}
