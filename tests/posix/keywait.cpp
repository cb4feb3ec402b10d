// Reads one answer through stdio, waits for a key, then prints what stdio
// still holds of that line, which the wait must leave pending, and the
// next line, which must hold nothing of the key.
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
	fflush(stdout);
	printf("next=");
	for (int k; (k = getchar()) != EOF && k != '\n';)
		putchar(k);
	printf("\n");
}
