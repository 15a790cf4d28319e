// Putting a file in place, by both ways the system layer has: through an
// unnamed file where the system offers one, and through a named temporary
// everywhere. Each row runs against both, in a scratch directory.
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "place/place.h"
#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::Tree;

struct Way {
    const char *name;
    Ways ways;
};

const Way kWays[] = {{"unnamed", Ways::kAny}, {"named", Ways::kNamedOnly}};

Placed place(const Way &way, const std::string &bytes) {
    return put_in_place("p.png", reinterpret_cast<const unsigned char *>(bytes.data()),
                        bytes.size(), way.ways);
}

const std::string kBytes = test::pattern(5000);

struct Row {
    const char *name;
    Tree before;
    Placed result;
    Tree after;
};

// clang-format off
const Row kRows[] = {
    {"new name", {}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"existing file replaced", {{"p.png", "=old"}}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"link replaced, its target kept", {{"p.png", "->t"}, {"t", "=old"}}, Placed::kInPlace,
     {{"p.png", "=" + kBytes}, {"t", "=old"}}},
    {"dangling link replaced", {{"p.png", "->gone"}}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"directory refused", {{"p.png", "/"}}, Placed::kCannotCreate, {{"p.png", "/"}}},
};
// clang-format on

TEST(Publish, BothWays) {
    for (const Way &way : kWays) {
        for (const Row &row : kRows) {
            test::Scratch scratch;
            scratch.populate(row.before);
            test::WorkIn here(scratch.path());
            EXPECT_EQ(place(way, kBytes), row.result) << way.name << ": " << row.name;
            EXPECT_EQ(scratch.tree(), row.after) << way.name << ": " << row.name;
        }
    }
}

using test::access_list;
using test::kGroupObj;
using test::kMask;
using test::kNoId;
using test::kOther;
using test::kUser;
using test::kUserObj;
using test::list_of;

// Owner rw, the user daemon (1) r, group and others nothing: `ls -l` shows
// 0640, the group bits being the list's mask.
const std::string kPrivateList = access_list({{kUserObj, 6, kNoId},
                                              {kUser, 4, 1},
                                              {kGroupObj, 0, kNoId},
                                              {kMask, 4, kNoId},
                                              {kOther, 0, kNoId}});
// Owner rw, three hundred named users read, the mask read, others read:
// 2,436 bytes, more than a small buffer holds; `ls -l` shows 0644.
const std::string kLongList = [] {
    std::string bytes = access_list({{kUserObj, 6, kNoId}});
    for (std::uint32_t id = 1000; id < 1300; ++id) {
        bytes += access_list({{kUser, 4, id}}).substr(4);
    }
    return bytes +
           access_list({{kGroupObj, 4, kNoId}, {kMask, 4, kNoId}, {kOther, 4, kNoId}}).substr(4);
}();
// A folder's default that would let the group read and daemon write.
const std::string kOpenDefault = access_list({{kUserObj, 6, kNoId},
                                              {kUser, 6, 1},
                                              {kGroupObj, 4, kNoId},
                                              {kMask, 6, kNoId},
                                              {kOther, 4, kNoId}});

using test::kAccess;
using test::kDefault;

mode_t mode_of(const char *path) {
    struct stat st {};
    EXPECT_EQ(lstat(path, &st), 0) << path;
    return st.st_mode & 07777;
}

using test::set_list;

// A replaced file grants no one more than before: the user's own file passes
// its bits and its access list on, another user's only the bits it shares
// with a new file's; without a list the new file has none, whatever the
// folder's default would give it.
TEST(Publish, ReplacedFileGrantsNoMore) {
    const bool root = geteuid() == 0;
    struct Case {
        const char *name;
        const std::string *list;   // the old file's, or none
        const std::string *result; // the new file's list, or none
        mode_t bits;
        mode_t mask;       // the umask of the run
        mode_t mode;       // the new file's
        bool others;       // the old file belongs to another user
        bool open_default; // the folder has a default list
    };
    const Case cases[] = {
        {"own file, whatever the umask", nullptr, nullptr, 0604, 077, 0604, false, false},
        {"own file with a list", &kPrivateList, &kPrivateList, 0600, 022, 0640, false, false},
        {"own file with a list of 300 users", &kLongList, &kLongList, 0644, 022, 0644, false,
         false},
        {"own file without a list, open default", nullptr, nullptr, 0600, 022, 0600, false, true},
        {"own file with a list, open default", &kPrivateList, &kPrivateList, 0600, 022, 0640, false,
         true},
        {"another's private file", nullptr, nullptr, 0600, 022, 0600, true, false},
        {"another's open file", nullptr, nullptr, 0777, 022, 0644, true, false},
        {"another's open file, umask 077", nullptr, nullptr, 0777, 077, 0600, true, false},
        {"another's file with a list", &kPrivateList, nullptr, 0600, 022, 0600, true, true},
    };
    for (const Way &way : kWays) {
        for (const Case &c : cases) {
            if (c.others && !root) {
                continue; // only root can be handed another user's file
            }
            test::Scratch scratch;
            const std::string old = scratch.path() + "/p.png";
            test::write_file(old, "old");
            ASSERT_EQ(chmod(old.c_str(), c.bits), 0);
            if ((c.list != nullptr && !set_list(old, kAccess, *c.list)) ||
                (c.open_default && !set_list(scratch.path(), kDefault, kOpenDefault))) {
                GTEST_SKIP() << "this file system keeps no access lists";
            }
            if (c.others) {
                ASSERT_EQ(lchown(old.c_str(), 65534, 65534), 0);
            }
            test::WorkIn here(scratch.path());
            const mode_t previous = umask(c.mask);
            EXPECT_EQ(place(way, "new"), Placed::kInPlace);
            umask(previous);
            const std::string where = std::string(way.name) + ": " + c.name;
            EXPECT_EQ(test::read_file("p.png"), "new") << where;
            EXPECT_EQ(mode_of("p.png"), c.mode) << where;
            // Compared whole, and shown by size: a long list fills a screen.
            const std::string list = list_of("p.png");
            const std::string want = c.result != nullptr ? *c.result : "";
            EXPECT_TRUE(list == want)
                << where << ": a list of " << list.size() << " bytes, not " << want.size();
        }
    }
}

// An append-only directory takes new names but never gives one up: a
// temporary put there could not be renamed or removed. A new name made
// through an unnamed file works; everything else is refused before anything
// is made.
TEST(Publish, AppendOnlyDirectoryKeepsNoTemporary) {
    if (test::find_program("chattr").empty() || geteuid() != 0) {
        GTEST_SKIP() << "needs chattr, as root";
    }
    struct Case {
        const Way &way;
        bool exists;
        Placed result;
    };
    for (const Case &c :
         {Case{kWays[0], false, Placed::kInPlace}, Case{kWays[0], true, Placed::kCannotCreate},
          Case{kWays[1], false, Placed::kCannotCreate},
          Case{kWays[1], true, Placed::kCannotCreate}}) {
        test::Scratch scratch;
        Tree before = c.exists ? Tree{{"p.png", "=old"}} : Tree{};
        scratch.populate(before);
        if (test::run_program("chattr", {"+a", scratch.path()}) != 0) {
            GTEST_SKIP() << "this file system has no append-only flag";
        }
        Placed got = Placed::kInPlace;
        {
            test::WorkIn here(scratch.path());
            got = place(c.way, "new");
        }
        EXPECT_EQ(test::run_program("chattr", {"-a", scratch.path()}), 0);
        EXPECT_EQ(got, c.result) << c.way.name << (c.exists ? ", existing" : ", new");
        const Tree after = c.result == Placed::kInPlace ? Tree{{"p.png", "=new"}} : before;
        EXPECT_EQ(scratch.tree(), after) << c.way.name << (c.exists ? ", existing" : ", new");
    }
}

} // namespace
