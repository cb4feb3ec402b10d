// Reads one answer through stdio, waits for a key, then prints what stdio
// still holds of that line: the wait must leave it pending.
#include <cstdio>

#include "switcher.h"

int main()
{
	int first = getchar();
	printf("first=%c ready\n", first);
	Key();
	printf("rest=");
	for (int k; (k = getchar()) != EOF && k != '\n';)
		putchar(k);
	printf("\n");
}
