// Putting a file in place, by both ways the system layer has: through an
// unnamed file where the system offers one, and through a named temporary
// everywhere. Each row runs against both, in a scratch directory.
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os.h"
#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::Tree;

using PublishFunction = Publish (*)(const char *, const unsigned char *, std::size_t);

struct Way {
    const char *name;
    PublishFunction publish;
};

const Way kWays[] = {{"unnamed", os_publish}, {"named", os_publish_named}};

const std::string kBytes = test::pattern(5000);

struct Row {
    const char *name;
    Tree before;
    Publish result;
    Tree after;
};

// clang-format off
const Row kRows[] = {
    {"new name", {}, Publish::kDone, {{"p.png", "=" + kBytes}}},
    {"existing file replaced", {{"p.png", "=old"}}, Publish::kDone, {{"p.png", "=" + kBytes}}},
    {"link replaced, its target kept", {{"p.png", "->t"}, {"t", "=old"}}, Publish::kDone,
     {{"p.png", "=" + kBytes}, {"t", "=old"}}},
    {"dangling link replaced", {{"p.png", "->gone"}}, Publish::kDone, {{"p.png", "=" + kBytes}}},
    {"directory refused", {{"p.png", "/"}}, Publish::kCannotCreate, {{"p.png", "/"}}},
    {"taken temporary names are left alone", {{".vantrel-x", "=other"}, {"p.png", "=old"}},
     Publish::kDone, {{".vantrel-x", "=other"}, {"p.png", "=" + kBytes}}},
};
// clang-format on

TEST(Publish, BothWays) {
    for (const Way &way : kWays) {
        for (const Row &row : kRows) {
            test::Scratch scratch;
            scratch.populate(row.before);
            test::WorkIn here(scratch.path());
            const auto *data = reinterpret_cast<const unsigned char *>(kBytes.data());
            EXPECT_EQ(way.publish("p.png", data, kBytes.size()), row.result)
                << way.name << ": " << row.name;
            EXPECT_EQ(scratch.tree(), row.after) << way.name << ": " << row.name;
        }
    }
}

TEST(Publish, ReplacedFileKeepsItsModeBothWays) {
    for (const Way &way : kWays) {
        test::Scratch scratch;
        test::WorkIn here(scratch.path());
        test::write_file("p.png", "old");
        ASSERT_EQ(chmod("p.png", 0604), 0);
        const mode_t previous = umask(077);
        EXPECT_EQ(way.publish("p.png", reinterpret_cast<const unsigned char *>("new"), 3),
                  Publish::kDone);
        umask(previous);
        struct stat st {};
        ASSERT_EQ(stat("p.png", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604U) << way.name;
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
        Publish result;
    };
    for (const Case &c :
         {Case{kWays[0], false, Publish::kDone}, Case{kWays[0], true, Publish::kCannotCreate},
          Case{kWays[1], false, Publish::kCannotCreate},
          Case{kWays[1], true, Publish::kCannotCreate}}) {
        test::Scratch scratch;
        Tree before = c.exists ? Tree{{"p.png", "=old"}} : Tree{};
        scratch.populate(before);
        if (test::run_program("chattr", {"+a", scratch.path()}) != 0) {
            GTEST_SKIP() << "this file system has no append-only flag";
        }
        Publish got = Publish::kDone;
        {
            test::WorkIn here(scratch.path());
            got = c.way.publish("p.png", reinterpret_cast<const unsigned char *>("new"), 3);
        }
        EXPECT_EQ(test::run_program("chattr", {"-a", scratch.path()}), 0);
        EXPECT_EQ(got, c.result) << c.way.name << (c.exists ? ", existing" : ", new");
        const Tree after = c.result == Publish::kDone ? Tree{{"p.png", "=new"}} : before;
        EXPECT_EQ(scratch.tree(), after) << c.way.name << (c.exists ? ", existing" : ", new");
    }
}

} // namespace
