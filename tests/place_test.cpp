// Putting a file in place, by both ways the system layer has: through an
// unnamed file where the system offers one, and through a named temporary
// everywhere. Each row runs against both, in a scratch folder.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "place/place.h"
#include "tests/landlock.h"
#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::current_umask;
using test::Tree;

struct WayRow {
    const char *name;
    Way way;
};

const WayRow kWays[] = {{"unnamed", Way::kUnnamed}, {"named", Way::kNamed}};
void PrintTo(const WayRow &way, std::ostream *out) { *out << way.name; }

// A table's test name: the way, then the row.
template <typename Row>
std::string way_and(const testing::TestParamInfo<std::tuple<WayRow, Row>> &info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           test::identifier(std::get<1>(info.param).name);
}

// Places `bytes` under p.png, and checks that the placing left no
// descriptor of its own open and the umask as it found it, whatever its
// outcome.
Placed place(const WayRow &way, const std::string &bytes) {
    const int before = test::open_descriptors();
    const mode_t mask = current_umask();
    const Placed got = place_file("p.png", reinterpret_cast<const unsigned char *>(bytes.data()),
                                  bytes.size(), way.way);
    EXPECT_EQ(test::open_descriptors(), before) << "the placing left a descriptor open";
    EXPECT_EQ(current_umask(), mask) << "the placing changed the umask";
    return got;
}

const std::string kBytes = test::pattern(5000);

struct Row {
    const char *name;
    Tree before;
    Placed result;
    Tree after;
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

// clang-format off
const Row kRows[] = {
    {"new name", {}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"existing file replaced", {{"p.png", "=old"}}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"link replaced, its target kept", {{"p.png", "->t"}, {"t", "=old"}}, Placed::kInPlace,
     {{"p.png", "=" + kBytes}, {"t", "=old"}}},
    {"dangling link replaced", {{"p.png", "->gone"}}, Placed::kInPlace, {{"p.png", "=" + kBytes}}},
    {"directory refused", {{"p.png", "/"}}, Placed::kCannotCreate, {{"p.png", "/"}}},
    // Neither is opened, nor replaced: an open alone can act on a device.
    {"named pipe refused", {{"p.png", "|"}}, Placed::kCannotCreate, {{"p.png", "|"}}},
    {"device refused", {{"p.png", "c"}}, Placed::kCannotCreate, {{"p.png", "c"}}},
};
// clang-format on

class BothWays : public testing::TestWithParam<std::tuple<WayRow, Row>> {};

TEST_P(BothWays, ExactTree) {
    const WayRow &way = std::get<0>(GetParam());
    const Row &row = std::get<1>(GetParam());
    for (const auto &[name, what] : row.before) {
        if (what == "c" && geteuid() != 0) {
            GTEST_SKIP() << "needs: root, to make a device node";
        }
    }
    test::Scratch scratch;
    scratch.populate(row.before);
    test::WorkIn here(scratch.path());
    EXPECT_EQ(place(way, kBytes), row.result);
    EXPECT_EQ(scratch.tree(), row.after);
}

INSTANTIATE_TEST_SUITE_P(Place, BothWays,
                         testing::Combine(testing::ValuesIn(kWays), testing::ValuesIn(kRows)),
                         way_and<Row>);

// A caller whose standard input is closed: the old file or the new one is
// descriptor 0 for a while, and is closed again like any other, so that
// descriptor 0 is as closed after the placing as before.
class StandardInputClosed : public testing::TestWithParam<std::tuple<WayRow, Row>> {};

TEST_P(StandardInputClosed, StaysClosed) {
    const WayRow &way = std::get<0>(GetParam());
    const Row &row = std::get<1>(GetParam());
    test::Scratch scratch;
    scratch.populate(row.before);
    test::WorkIn here(scratch.path());
    const int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(close(0), 0);
    const Placed got = place(way, kBytes);
    const bool still_closed = fcntl(0, F_GETFD) == -1 && errno == EBADF;
    ASSERT_EQ(dup2(saved, 0), 0);
    close(saved);
    EXPECT_EQ(got, row.result);
    EXPECT_TRUE(still_closed) << "the placing left descriptor 0 open";
    EXPECT_EQ(scratch.tree(), row.after);
}

INSTANTIATE_TEST_SUITE_P(Place, StandardInputClosed,
                         testing::Combine(testing::ValuesIn(kWays),
                                          testing::ValuesIn(kRows, kRows + 2)),
                         way_and<Row>);

// A writer waiting in its open of a pipe under the name stays waiting: the
// look never opens the pipe, which would let the writer through (its next
// write then meets a closed pipe, at a moment it chose).
class PipeUnderTheName : public testing::TestWithParam<WayRow> {};

TEST_P(PipeUnderTheName, KeepsItsWriterWaiting) {
    const WayRow &way = GetParam();
    {
        test::Scratch scratch;
        scratch.populate({{"p.png", "|"}});
        const std::string pipe_path = scratch.path() + "/p.png";
        int opened[2];
        ASSERT_EQ(pipe(opened), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(opened[0]);
            const int fd = open(pipe_path.c_str(), O_WRONLY); // waits for a reader
            _exit(fd >= 0 && write(opened[1], "!", 1) == 1 ? 0 : 1);
        }
        close(opened[1]);
        // The writer is in its open before the run looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Placed got = Placed::kInPlace;
        {
            test::WorkIn here(scratch.path());
            got = place(way, kBytes);
        }
        pollfd ready{opened[0], POLLIN, 0};
        const int seen = poll(&ready, 1, 300);
        // Let the writer go, and end it.
        const int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        close(reader);
        close(opened[0]);
        EXPECT_EQ(got, Placed::kCannotCreate);
        EXPECT_EQ(seen, 0) << "the writer's open went through";
        EXPECT_EQ(scratch.tree(), (Tree{{"p.png", "|"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Place, PipeUnderTheName, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<WayRow> &row) {
                             return std::string(row.param.name);
                         });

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

using test::mode_of;
using test::set_list;

// A replaced file grants no one more than before: the user's own file passes
// its bits and its access list on, another user's only the bits it shares
// with a new file's; without a list the new file has none, whatever the
// folder's default would give it.
struct GrantRow {
    const char *name;
    const std::string *list;   // the old file's, or none
    const std::string *result; // the new file's list, or none
    mode_t bits;
    mode_t mask;       // the umask of the run
    mode_t mode;       // the new file's
    bool others;       // the old file belongs to another user
    bool open_default; // the folder has a default list
};

void PrintTo(const GrantRow &row, std::ostream *out) { *out << row.name; }

// clang-format off
const GrantRow kGrantRows[] = {
    {"own file, whatever the umask", nullptr, nullptr, 0604, 077, 0604, false, false},
    // A picture is data: no execute bit is carried, not even the owner's,
    // also where the old file cannot be read and only its owner's bits go.
    {"own executable file", nullptr, nullptr, 0755, 022, 0644, false, false},
    {"own file the user cannot read", nullptr, nullptr, 0300, 022, 0200, false, false},
    {"own file with a list", &kPrivateList, &kPrivateList, 0600, 022, 0640, false, false},
    {"own file with a list of 300 users", &kLongList, &kLongList, 0644, 022, 0644, false, false},
    {"own file without a list, open default", nullptr, nullptr, 0600, 022, 0600, false, true},
    {"own file with a list, open default", &kPrivateList, &kPrivateList, 0600, 022, 0640, false,
     true},
    {"another's private file", nullptr, nullptr, 0600, 022, 0600, true, false},
    {"another's open file", nullptr, nullptr, 0777, 022, 0644, true, false},
    {"another's open file, umask 077", nullptr, nullptr, 0777, 077, 0600, true, false},
    {"another's file with a list", &kPrivateList, nullptr, 0600, 022, 0600, true, true},
};
// clang-format on

class RightsOfAReplacedFile : public testing::TestWithParam<std::tuple<WayRow, GrantRow>> {};

TEST_P(RightsOfAReplacedFile, GrantNoMore) {
    const WayRow &way = std::get<0>(GetParam());
    const GrantRow &row = std::get<1>(GetParam());
    if (row.others && geteuid() != 0) {
        GTEST_SKIP() << "needs: root, to hand the user another user's file";
    }
    test::Scratch scratch;
    const std::string old = scratch.path() + "/p.png";
    test::write_file(old, "old");
    ASSERT_EQ(chmod(old.c_str(), row.bits), 0);
    if ((row.list != nullptr && !set_list(old, kAccess, *row.list)) ||
        (row.open_default && !set_list(scratch.path(), kDefault, kOpenDefault))) {
        GTEST_SKIP() << "needs: a file system that keeps access lists";
    }
    if (row.others) {
        ASSERT_EQ(lchown(old.c_str(), 65534, 65534), 0);
    }
    test::WorkIn here(scratch.path());
    const mode_t previous = umask(row.mask);
    EXPECT_EQ(place(way, "new"), Placed::kInPlace);
    umask(previous);
    EXPECT_EQ(mode_of("p.png"), row.mode);
    // A picture its owner may not read is read back all the same.
    if ((row.mode & 0400U) == 0) {
        ASSERT_EQ(chmod("p.png", row.mode | 0400U), 0);
    }
    EXPECT_EQ(test::read_file("p.png"), "new");
    // Compared whole, and shown by size: a long list fills a screen.
    const std::string list = list_of("p.png");
    const std::string want = row.result != nullptr ? *row.result : "";
    EXPECT_TRUE(list == want) << "a list of " << list.size() << " bytes, not " << want.size();
}

INSTANTIATE_TEST_SUITE_P(Place, RightsOfAReplacedFile,
                         testing::Combine(testing::ValuesIn(kWays), testing::ValuesIn(kGrantRows)),
                         way_and<GrantRow>);

// A sandbox that lets files be made and removed but opened for writing
// nowhere (Landlock without its write right): the run is refused, and
// nothing is left, neither the hidden name that an O_CREAT open makes before
// the sandbox refuses it, nor anything under the name.
class WriteRefused : public testing::TestWithParam<std::tuple<WayRow, Row>> {};

TEST_P(WriteRefused, NothingLeft) {
    const WayRow &way = std::get<0>(GetParam());
    const Row &row = std::get<1>(GetParam());
    test::Scratch scratch;
    scratch.populate(row.before);
    test::WorkIn here(scratch.path());
    const pid_t child = fork();
    if (child == 0) {
        const int entered = test::refuse_everywhere(LANDLOCK_ACCESS_FS_WRITE_FILE);
        _exit(entered != 0 ? 100 + entered : static_cast<int>(place(way, kBytes)));
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 177) {
        GTEST_SKIP() << "needs: a kernel with Landlock";
    }
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Placed::kCannotCreate));
    EXPECT_EQ(scratch.tree(), row.before);
}

// clang-format off
const Row kWriteRefusedRows[] = {
    {"new name", {}, Placed::kCannotCreate, {}},
    {"existing file", {{"p.png", "=old"}}, Placed::kCannotCreate, {{"p.png", "=old"}}},
    {"link", {{"p.png", "->t"}, {"t", "=old"}}, Placed::kCannotCreate, {{"p.png", "->t"}, {"t", "=old"}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Place, WriteRefused,
                         testing::Combine(testing::ValuesIn(kWays),
                                          testing::ValuesIn(kWriteRefusedRows)),
                         way_and<Row>);

// The group of a replaced file, for an ordinary user in a folder that
// gives each new file the folder's group (setgid), as shared project
// folders do. The user's own file keeps its group where the user may give
// it; another user's file passes no group on, but root may pass any file's.
// Wherever the new file's group is not the old file's, the group and the
// others get only what both had, so that no one gains by the change of
// group. A new name gets the folder's group, as any new file.
constexpr uid_t kAlice = 4000;     // the user, in her own group 4000
constexpr gid_t kProject = 4001;   // the folder's group; she is not in it
constexpr gid_t kTeam = 4002;      // a group she is in
constexpr gid_t kForeign = 4003;   // a group she is not in
constexpr gid_t kOverflow = 65534; // she is in it; a user namespace shows it for any group
constexpr uid_t kBob = 4005;       // another user

struct GroupRow {
    const char *name;
    bool exists;
    uid_t owner;
    gid_t group;
    mode_t bits;
    gid_t new_group;
    mode_t new_mode;
    const std::string *list = nullptr;     // the old file's, or none
    const std::string *new_list = nullptr; // the new file's, or none
    bool as_root = false;                  // root places it, not the user
    mode_t umask = 022;                    // the placing user's
};

void PrintTo(const GroupRow &row, std::ostream *out) { *out << row.name; }

// clang-format off
const GroupRow kGroupRows[] = {
    {"own group kept in a setgid folder", true, kAlice, kAlice, 0640, kAlice, 0640},
    {"a group of hers kept", true, kAlice, kTeam, 0660, kTeam, 0660},
    {"a group she is not in, open to others", true, kAlice, kForeign, 0664, kProject, 0644},
    {"a group she is not in, closed to others", true, kAlice, kForeign, 0640, kProject, 0600},
    // Its entries would otherwise name a group that is not the file's.
    {"no list goes with a group she is not in", true, kAlice, kForeign, 0640, kProject, 0600,
     &kPrivateList},
    {"her list goes with her group", true, kAlice, kTeam, 0640, kTeam, 0640, &kPrivateList,
     &kPrivateList},
    // Outside a user namespace, 65534 is a group like any other.
    {"nogroup kept outside a user namespace", true, kAlice, kOverflow, 0664, kOverflow, 0664},
    // Members of the folder's group, who were among the others, read no more
    // than the others did.
    {"another's file passes no group", true, kBob, kTeam, 0660, kProject, 0600},
    {"another's file of the folder's group keeps its group's bits", true, kBob, kProject, 0664,
     kProject, 0664, nullptr, nullptr, false, 002},
    // Under umask 000 a new file may grant the others write: so may this one.
    {"another's file keeps the others' write under umask 000", true, kBob, kProject, 0646,
     kProject, 0646, nullptr, nullptr, false, 0},
    {"another's file of his own group gives the folder's group no write", true, kBob, kForeign,
     0664, kProject, 0644, nullptr, nullptr, false, 002},
    {"root passes another's group on", true, kBob, kForeign, 0640, kForeign, 0640, nullptr, nullptr,
     true},
    {"a new name gets the folder's group", false, 0, 0, 0, kProject, 0644},
};
// clang-format on

class GroupOfTheOldFile : public testing::TestWithParam<std::tuple<WayRow, GroupRow>> {};

TEST_P(GroupOfTheOldFile, ExactGroupAndMode) {
    const WayRow &way = std::get<0>(GetParam());
    const GroupRow &row = std::get<1>(GetParam());
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs: root, to act as another user";
    }
    if (row.group == kOverflow && access("/proc/self/gid_map", R_OK) != 0) {
        GTEST_SKIP() << "needs: /proc, which tells whether 65534 is a group like any other here";
    }
    test::Scratch scratch(test::shared_folder());
    ASSERT_EQ(chown(scratch.path().c_str(), kAlice, kProject), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 02775), 0);
    const std::string old = scratch.path() + "/p.png";
    if (row.exists) {
        test::write_file(old, "old");
        ASSERT_EQ(chown(old.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(chmod(old.c_str(), row.bits), 0);
        if (row.list != nullptr && !set_list(old, kAccess, *row.list)) {
            GTEST_SKIP() << "needs: a file system that keeps access lists";
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {kTeam, kOverflow};
        if ((!row.as_root && (setgroups(2, groups) != 0 || setresgid(kAlice, kAlice, kAlice) != 0 ||
                              setresuid(kAlice, kAlice, kAlice) != 0)) ||
            chdir(scratch.path().c_str()) != 0) {
            _exit(100);
        }
        umask(row.umask);
        _exit(static_cast<int>(place(way, "new")));
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Placed::kInPlace));
    struct stat st {};
    ASSERT_EQ(lstat(old.c_str(), &st), 0);
    EXPECT_EQ(test::read_file(old), "new");
    EXPECT_EQ(st.st_uid, row.as_root ? 0 : kAlice);
    EXPECT_EQ(st.st_gid, row.new_group);
    EXPECT_EQ(st.st_mode & 07777, row.new_mode);
    EXPECT_EQ(list_of(old.c_str()), row.new_list != nullptr ? *row.new_list : "");
}

INSTANTIATE_TEST_SUITE_P(Place, GroupOfTheOldFile,
                         testing::Combine(testing::ValuesIn(kWays), testing::ValuesIn(kGroupRows)),
                         way_and<GroupRow>);

// An append-only folder takes new names but never gives one up: a
// temporary put there could not be renamed or removed. A new name made
// through an unnamed file works; everything else is refused before anything
// is made.
struct AppendOnlyRow {
    const char *name;
    bool exists;
    Placed result; // by the way
    Placed named_result;
};

void PrintTo(const AppendOnlyRow &row, std::ostream *out) { *out << row.name; }

const AppendOnlyRow kAppendOnlyRows[] = {
    {"new name", false, Placed::kInPlace, Placed::kCannotCreate},
    {"existing name", true, Placed::kCannotCreate, Placed::kCannotCreate},
};

class AppendOnlyFolder : public testing::TestWithParam<std::tuple<WayRow, AppendOnlyRow>> {};

TEST_P(AppendOnlyFolder, KeepsNoTemporary) {
    const WayRow &way = std::get<0>(GetParam());
    const AppendOnlyRow &row = std::get<1>(GetParam());
    if (test::find_program("chattr").empty() || geteuid() != 0) {
        GTEST_SKIP() << "needs: root; chattr";
    }
    test::Scratch scratch;
    const Tree before = row.exists ? Tree{{"p.png", "=old"}} : Tree{};
    scratch.populate(before);
    if (test::run_program("chattr", {"+a", scratch.path()}) != 0) {
        GTEST_SKIP() << "needs: a file system with the append-only flag";
    }
    Placed got = Placed::kInPlace;
    {
        test::WorkIn here(scratch.path());
        got = place(way, "new");
    }
    EXPECT_EQ(test::run_program("chattr", {"-a", scratch.path()}), 0);
    const Placed want = way.way == Way::kNamed ? row.named_result : row.result;
    EXPECT_EQ(got, want);
    const Tree after = want == Placed::kInPlace ? Tree{{"p.png", "=new"}} : before;
    EXPECT_EQ(scratch.tree(), after);
}

INSTANTIATE_TEST_SUITE_P(Place, AppendOnlyFolder,
                         testing::Combine(testing::ValuesIn(kWays),
                                          testing::ValuesIn(kAppendOnlyRows)),
                         way_and<AppendOnlyRow>);

} // namespace
