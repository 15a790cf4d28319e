// A Landlock domain that refuses one right everywhere, for the tests that
// run the tool, or its placing, in a sandbox.
#ifndef VANTREL_TESTS_LANDLOCK_H
#define VANTREL_TESTS_LANDLOCK_H

#include <cstdint>

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test {

/// Puts this process, for good, in a Landlock domain that handles `right`
/// (LANDLOCK_ACCESS_FS_...) and grants it nowhere. 77 where the kernel has
/// no Landlock, 2 where the domain could not be entered, else 0.
inline int refuse_everywhere(std::uint64_t right) {
    landlock_ruleset_attr rules{};
    rules.handled_access_fs = right;
    const long ruleset = syscall(SYS_landlock_create_ruleset, &rules, sizeof rules, 0U);
    if (ruleset < 0) {
        return 77;
    }
    const bool entered = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                         syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
    (void)close(static_cast<int>(ruleset));
    return entered ? 0 : 2;
}

} // namespace test

#endif
