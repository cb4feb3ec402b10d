// Copies design V over the car's texture with the real platform, from the
// switcher's folder, and reports what happened in a form a test can read
// even where the game lies in a mount of this process's own:
//   <errno> <the path named>
//   <the files in the Textures folder>
//   <the ways that moved bytes (ways.cpp)>
//   <the first 64 bytes of Screen.ptx>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>

#include "game.h"
#include "switcher.h"

std::string Used();  // ways.cpp

int main()
{
	std::string bad;
	int err = Copy(CopyLine("V").c_str(), bad);
	printf("%d %s\n", err, bad.c_str());
	if (!err)
		EndIfStopped();  // a stop that came once the texture was in place ends it now

	if (DIR *d = opendir((".." + textures).c_str())) {
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
				printf("%s ", e->d_name);
		closedir(d);
	}
	printf("\n%s\n", Used().c_str());
	if (FILE *f = fopen((".." + screen).c_str(), "rb")) {
		char head[64];
		fwrite(head, 1, fread(head, 1, sizeof head, f), stdout);
		fclose(f);
	}
	return 0;
}
