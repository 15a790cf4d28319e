/*
 * Probes the host for what a case needs and words the skip line from the answers. missing() puts
 * each need to has(), which looks at ids, paths, the build or installed programs, and goes through
 * can_unshare() for namespaces.
 */
#include "tests/needs.h"

#include <vector>

#include <unistd.h>

#include "tests/runner.h"

namespace test {

namespace {

// Tries the namespace by running `true` inside it, since an installed unshare does not show that
// the kernel permits the call.
bool can_unshare(const std::vector<std::string> &how) {
    std::vector<std::string> probe = how;
    probe.emplace_back("true");
    return !find_program("unshare").empty() && run_program("unshare", probe) == 0;
}

// Whether the host has `need`, and the words for it.
bool has(Need need, const char *&words) {
    switch (need) {
    case Need::kRoot:
        words = "root";
        return geteuid() == 0;
    case Need::kDirect:
        words = "the tool run directly";
        return !wrapped() && !windows();
    case Need::kUninstrumented:
        words = "a build without sanitizers";
        return !sanitized();
    case Need::kStrace:
        words = "strace";
        return !find_program("strace").empty();
    case Need::kProc:
        words = "/proc";
        return access("/proc/self/fd", R_OK) == 0;
    case Need::kSetarch:
        words = "setarch";
        return !find_program("setarch").empty();
    case Need::kChattr:
        words = "chattr";
        return !find_program("chattr").empty();
    case Need::kChroot:
        words = "chroot";
        return !find_program("chroot").empty();
    case Need::kBindfs:
        words = "bindfs";
        return !find_program("bindfs").empty();
    case Need::kFuse:
        words = "/dev/fuse";
        return access("/dev/fuse", R_OK | W_OK) == 0;
    case Need::kPrivateMounts:
        words = "a private mount namespace (not a plain chroot)";
        return can_unshare({"--mount", "--propagation", "private"});
    case Need::kUserNamespace:
        words = "a user namespace (unshare --map-user)";
        return can_unshare({"--user", "--map-user=65534", "--map-group=65534"});
    }
    // Reached only by a value that is no enumerator, which counts as lacking.
    words = "something unknown";
    return false;
}

} // namespace

std::string missing(std::initializer_list<Need> needs) {
    bool lacking = false;
    std::vector<const char *> all;
    for (Need need : needs) {
        const char *words = "";
        // has() stands left of || so that it runs even after a need was lacking; the other way
        // round, later needs would keep empty words.
        lacking = !has(need, words) || lacking;
        all.push_back(words);
    }
    if (!lacking) {
        return "";
    }
    std::string line = "needs: ";
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Root and strace, say, give "needs: root; strace", even if only one is lacking.
        line += i == 0 ? "" : "; ";
        line += all[i];
    }
    return line;
}

} // namespace test
