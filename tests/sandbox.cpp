// Runs a program in a Landlock sandbox that refuses it one right, handled
// and granted nowhere: "remove", so that it may make files but never remove
// or rename one away; or "write", so that it may make and remove files but
// open none for writing. Exits 77 where the kernel has no Landlock.
//
//   vantrel_sandbox remove|write PROGRAM [ARGUMENT...]
#include <cstdio>
#include <cstring>

#include "tests/landlock.h"

int main(int argc, char *argv[]) {
    if (argc < 3 || (std::strcmp(argv[1], "remove") != 0 && std::strcmp(argv[1], "write") != 0)) {
        (void)std::fprintf(stderr, "usage: vantrel_sandbox remove|write PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int entered = test::refuse_everywhere(std::strcmp(argv[1], "remove") == 0
                                                    ? LANDLOCK_ACCESS_FS_REMOVE_FILE
                                                    : LANDLOCK_ACCESS_FS_WRITE_FILE);
    if (entered != 0) {
        (void)std::fprintf(stderr, "vantrel_sandbox: %s\n",
                           entered == 77 ? "no Landlock here" : "the sandbox could not be entered");
        return entered;
    }
    execvp(argv[2], argv + 2);
    (void)std::perror("vantrel_sandbox");
    return 127;
}
