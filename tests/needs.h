// What a case needs of the host, asked in one place: each case names its
// needs, and skips with one line that names them all where one is missing.
#ifndef VANTREL_TESTS_NEEDS_H
#define VANTREL_TESTS_NEEDS_H

#include <initializer_list>
#include <string>

namespace test {

enum class Need {
    kRoot,
    kDirect,         // the tool run directly: no wrapper, not the Windows build
    kUninstrumented, // a build without sanitizers, whose runtime makes calls of its own
    kStrace,
    kProc, // /proc mounted
    kSetarch,
    kChattr,
    kChroot,
    kBindfs,
    kFuse,          // /dev/fuse, readable and writable
    kPrivateMounts, // a private mount namespace: not in a plain chroot
    kUserNamespace, // a user namespace with a mapped user (unshare --map-user)
};

/// "" where the host has every one of `needs`; else "needs: " and all of
/// them in words, parted by "; ", for GTEST_SKIP(). Every skip says its
/// needs in that one form, which tools/skips.sh compares with the table
/// of what the skipped tests need.
std::string missing(std::initializer_list<Need> needs);

} // namespace test

#endif
