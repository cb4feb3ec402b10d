// The program's start-up under another name: the fuzzer has main.
#define main Switcher
#include "main.cpp"
