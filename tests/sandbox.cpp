// Runs a program in a Landlock sandbox that lets it make files but never
// remove or rename one away: the removal of files is a handled right that
// no rule grants. Exits 77 where the kernel has no Landlock.
//
//   vantrel_sandbox PROGRAM [ARGUMENT...]
#include <cstdio>

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: vantrel_sandbox PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    landlock_ruleset_attr rules{};
    rules.handled_access_fs = LANDLOCK_ACCESS_FS_REMOVE_FILE;
    const long ruleset = syscall(SYS_landlock_create_ruleset, &rules, sizeof rules, 0U);
    if (ruleset < 0) {
        (void)std::fprintf(stderr, "vantrel_sandbox: no Landlock here\n");
        return 77;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) {
        (void)std::perror("vantrel_sandbox");
        return 2;
    }
    (void)close(static_cast<int>(ruleset));
    execvp(argv[1], argv + 1);
    (void)std::perror("vantrel_sandbox");
    return 127;
}
