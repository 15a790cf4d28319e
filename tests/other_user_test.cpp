// Another user who shares the folder, acting between two calls of a run:
// watching for the new file, swapping what stands under the name after the
// look, or planting names in /proc. None of them gains a thing.
#include "tests/sweep.h"

using namespace sweep;

namespace {

// Another user who shares the folder gains nothing from a run.
class OtherUser : public Sweep {
protected:
    void SetUp() override {
        Sweep::SetUp();
        // Root acts as another user.
        const std::string missing = test::missing({test::Need::kRoot});
        if (!IsSkipped() && !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

// A process of another user watches the folder and opens for writing every
// hidden file that appears there, with the tool's calls slowed; the folder's
// default list grants that user rw, and the old file, root's own 0660 with
// no list, grants them nothing. Born owner-only, the new file never lets
// them in, and its final rights are the old file's.
class Watcher : public OtherUser, public testing::WithParamInterface<Scenario> {};

TEST_P(Watcher, NeverOpensTheNewFile) {
    const Scenario &s = GetParam();
    const std::string grant = test::access_list({{test::kUserObj, 7, test::kNoId},
                                                 {test::kUser, 6, 65534},
                                                 {test::kGroupObj, 5, test::kNoId},
                                                 {test::kMask, 7, test::kNoId},
                                                 {test::kOther, 5, test::kNoId}});
    test::Scratch scratch(test::shared_folder());
    prepare(scratch, s);
    ASSERT_EQ(chmod((scratch.path() + "/photo.jpg").c_str(), 0660), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    if (!test::set_list(scratch.path(), test::kDefault, grant)) {
        GTEST_SKIP() << "needs: a file system that keeps access lists";
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t watcher = fork();
    if (watcher == 0) {
        close(report[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        for (;;) {
            DIR *dir = opendir(scratch.path().c_str());
            // One thread in this process: readdir is safe here.
            // cppcheck-suppress readdirCalled
            for (dirent *entry = dir != nullptr ? readdir(dir) : nullptr; entry != nullptr;
                 // cppcheck-suppress readdirCalled
                 entry = readdir(dir)) {
                const std::string path = scratch.path() + "/" + entry->d_name;
                const int fd = starts(entry->d_name, ".vantrel-")
                                   ? open(path.c_str(), O_WRONLY | O_NONBLOCK)
                                   : -1;
                if (fd >= 0) {
                    _exit(write(report[1], "!", 1) == 1 ? 1 : 3);
                }
            }
            if (dir != nullptr) {
                closedir(dir);
            }
        }
    }
    close(report[1]);
    std::vector<std::string> rules = base_rules(s);
    rules.insert(rules.end(), {"-e", "inject=write,fsync,fchmod,fremovexattr,fgetxattr:"
                                     "delay_exit=100000"});
    Result got = test::run(scratch.path(), under_strace(rules, "/dev/null"));
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
    char opened = 0;
    EXPECT_EQ(read(report[0], &opened, 1), 0) << "the watcher opened it";
    close(report[0]);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(scratch.tree(), after_run());
    EXPECT_EQ(mode_of(scratch.path() + "/photo.jpg"), 0660U);
    EXPECT_EQ(test::list_of((scratch.path() + "/photo.jpg").c_str()), "");
}

INSTANTIATE_TEST_SUITE_P(OtherUser, Watcher, testing::Values(kExisting, kExistingNamed),
                         test::RowName{});

// Another user renames a file of theirs, with a list that grants the user
// daemon rw, over the victim's own file at each moment between the tool's
// look and its reading of the old list: the victim's new file never carries
// that entry, since the look holds the victim's file by a descriptor and
// the old file is opened through that descriptor, never by the name again.
// The planted file is never opened, and the new file keeps the victim's
// own bits. Without /proc the file is opened by its name again and
// checked: swapped in before that open, the planted file is not what the
// look found, and the new file gets the owner's bits alone.
TEST_F(OtherUser, SwapLendsNothing) {
    const std::string theirs = test::access_list({{test::kUserObj, 6, test::kNoId},
                                                  {test::kUser, 6, 1},
                                                  {test::kGroupObj, 0, test::kNoId},
                                                  {test::kMask, 6, test::kNoId},
                                                  {test::kOther, 0, test::kNoId}});
    const std::vector<Call> all = calls(kExisting, {});
    const int from = first_doing(all, step::kLook);
    const int to = first_doing(all, step::kReadList);
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    for (int i = from; i <= to; ++i) {
        const Call &call = all[static_cast<std::size_t>(i)];
        test::Scratch scratch;
        prepare(scratch, kExisting);
        const std::string planted = scratch.path() + "/planted";
        test::write_file(planted, "theirs");
        ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
        if (!test::set_list(planted, test::kAccess, theirs)) {
            GTEST_SKIP() << "needs: a file system that keeps access lists";
        }
        ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
        // The call is held for a second, and the swap made half-way.
        std::thread swap([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(rename(planted.c_str(), (scratch.path() + "/photo.jpg").c_str()), 0);
        });
        Result got = test::run(
            scratch.path(), under_strace({"-e", inject(call, "delay_exit=1000000")}, "/dev/null"));
        swap.join();
        const std::string where = where_of(call) + " (" + call.does + ")";
        EXPECT_EQ(got.status, 0) << where << ": " << got.err;
        EXPECT_EQ(scratch.tree(), after_run()) << where;
        EXPECT_EQ(test::list_of((scratch.path() + "/photo.jpg").c_str()), "") << where;
        // The bits too are the victim's file's, from the same descriptor.
        const bool by_name = access("/proc/self/fd", R_OK) != 0;
        EXPECT_EQ(mode_of(scratch.path() + "/photo.jpg"),
                  by_name && i < first_doing(all, step::kOpenOld) ? kOwnerOnly : kOldBits)
            << where;
    }
}

// Another user swaps a named pipe or a device node of theirs in under the
// name, in one step (RENAME_EXCHANGE), just after the tool looked at the
// regular file there: the look holds that file by a descriptor that opens
// nothing, and the file is opened through it, so what was swapped in is
// never opened. A writer waiting on the pipe stays waiting, and the picture
// keeps the rights of the file the look saw, which moved to the other name.
struct SwapRow {
    const char *name;
    const char *kind; // as Tree spells it: "|" a named pipe, "c" a device
};

void PrintTo(const SwapRow &row, std::ostream *out) { *out << row.name; }

const SwapRow kSwapRows[] = {{"named pipe", "|"}, {"device", "c"}};

class SwappedAfterTheLook : public Sweep, public testing::WithParamInterface<SwapRow> {};

TEST_P(SwappedAfterTheLook, NeverOpened) {
    const SwapRow &row = GetParam();
    // Root alone makes a device node; without /proc the file is opened by
    // its name again, as README says.
    const std::string missing = std::string(row.kind) == "c"
                                    ? test::missing({test::Need::kRoot, test::Need::kProc})
                                    : test::missing({test::Need::kProc});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<Call> all = calls(kExisting, {});
    // The look's last call: the descriptor's fstat, before the open.
    int look = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        look = all[static_cast<std::size_t>(i)].does == step::kLook ? i : look;
    }
    ASSERT_GE(look, 0);
    test::Scratch scratch;
    prepare(scratch, kExisting);
    scratch.populate({{"theirs", row.kind}});
    const std::string theirs = scratch.path() + "/theirs";
    const std::string name = scratch.path() + "/photo.jpg";
    pid_t writer = -1;
    if (std::string(row.kind) == "|") {
        // Waits in its open until a reader opens the pipe.
        writer = fork();
        if (writer == 0) {
            const int fd = open(theirs.c_str(), O_WRONLY | O_CLOEXEC);
            _exit(fd >= 0 ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The call is held for a second, and the swap made half-way.
    std::thread swap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(syscall(SYS_renameat2, AT_FDCWD, theirs.c_str(), AT_FDCWD, name.c_str(), 2U), 0);
    });
    const Call &held = all[static_cast<std::size_t>(look)];
    Result got = test::run(scratch.path(),
                           under_strace({"-e", inject(held, "delay_exit=1000000")}, "/dev/null"));
    swap.join();
    if (writer > 0) {
        EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the writer's open came back";
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(scratch.tree(),
              (Tree{{"in.vms", kIn}, {"photo.jpg", "=" + kPicture}, {"theirs", "=old"}}));
    EXPECT_EQ(mode_of(name), kOldBits);
}

INSTANTIATE_TEST_SUITE_P(OtherUser, SwappedAfterTheLook, testing::ValuesIn(kSwapRows),
                         test::RowName{});

// Where the kernel refuses to link a descriptor, /proc names the unnamed
// file: the run links through /proc/self/fd and makes no named temporary.
class ProcNames : public OtherUser, public testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        OtherUser::SetUp();
        const std::string missing = test::missing({test::Need::kProc});
        if (!IsSkipped() && !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

TEST_P(ProcNames, TheFileWhereTheDescriptorIsRefused) {
    const Scenario *s = &GetParam();
    const std::vector<Call> all =
        calls(*s, {"-e", "inject=linkat:error=EPERM:when=1", "-e", "trace=all"});
    test::Scratch scratch;
    prepare(scratch, *s);
    const std::string log = scratch.path() + ".log";
    Result got =
        test::run(scratch.path(), under_strace({"-e", "inject=linkat:error=EPERM:when=1"}, log));
    const std::string trace = test::read_file(log);
    std::remove(log.c_str());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(scratch.tree(), after_run());
    EXPECT_EQ(test::left_open(trace), std::vector<int>{}) << trace;
    EXPECT_EQ(first_doing(all, step::kOpenTemporary), -1);
    // /proc is opened once, this process's table of descriptors through
    // it, and the file is linked from the table's descriptor, never through
    // a path that could change.
    const std::string linked =
        s->exists ? "\", AT_FDCWD, \".vantrel-" : "\", AT_FDCWD, \"photo.jpg\"";
    bool table = false;
    bool linked_from_the_table = false;
    for (const std::string &line : test::lines_of(trace)) {
        table = table || (starts(line, "openat(") && holds(line, "/fd\", O_RDONLY"));
        linked_from_the_table =
            linked_from_the_table || (starts(line, "linkat(") && holds(line, linked));
    }
    // musl opens with open, glibc with openat.
    EXPECT_TRUE((traced(trace, "openat(AT_FDCWD, \"/proc\", O_RDONLY") ||
                 traced(trace, "open(\"/proc\", O_RDONLY")) &&
                table && linked_from_the_table && !traced(trace, "linkat(AT_FDCWD, \"/proc"))
        << trace;
}

INSTANTIATE_TEST_SUITE_P(OtherUser, ProcNames, testing::Values(kNew, kExisting), test::RowName{});

// Where the link through /proc fails too (a name that appeared, a full
// folder), the run fails with nothing changed, as any failed naming does.
class ProcLinkFails : public ProcNames {};

TEST_P(ProcLinkFails, IsAFailure) {
    const Scenario &s = GetParam();
    test::Scratch scratch;
    prepare(scratch, s);
    const std::string log = scratch.path() + ".log";
    Result got = test::run(scratch.path(),
                           under_strace({"-e", "inject=linkat:error=EPERM:when=1..3+2"}, log));
    const std::string trace = test::read_file(log);
    std::remove(log.c_str());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, kBanner + kReport + kCannotOpen);
    EXPECT_EQ(scratch.tree(), before_run(s));
    // The first link and the third are refused: the second is the probe
    // through the table, which finds the file, and the third the link
    // through it.
    EXPECT_TRUE(traced(trace, "linkat(") && holds(trace, ", AT_SYMLINK_FOLLOW) = -1 EEXIST"))
        << trace;
}

INSTANTIATE_TEST_SUITE_P(OtherUser, ProcLinkFails, testing::Values(kNew, kExisting),
                         test::RowName{});

// Through /proc the name a link made is checked to be the file itself.
// Where another user renames a file of theirs over that name between the
// link and its check (held for two seconds, the rename made once the name
// is there), the run cannot tell their file from one its link named
// wrongly: the name goes again, and the run fails.
class ProcNameReplaced : public ProcNames {};

TEST_P(ProcNameReplaced, BeforeItsCheckIsAFailure) {
    const Scenario &s = GetParam();
    const std::vector<std::string> refused = {"-e", "inject=linkat:error=EPERM:when=1"};
    const std::vector<Call> all = calls(s, refused);
    const int check = first_doing(all, step::kNameCheck);
    ASSERT_GE(check, 0);
    test::Scratch scratch;
    prepare(scratch, s);
    scratch.populate({{"theirs", "=theirs"}});
    const std::string theirs = scratch.path() + "/theirs";
    std::thread swap([&] {
        // The name the link makes: the stored one, or a hidden one beside
        // the old file.
        for (int tries = 0; tries < 1000; ++tries) {
            for (const auto &[name, content] : scratch.tree()) {
                if (s.exists ? starts(name, ".vantrel-") : name == "photo.jpg") {
                    EXPECT_EQ(rename(theirs.c_str(), (scratch.path() + "/" + name).c_str()), 0);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the link made no name";
    });
    std::vector<std::string> rules = refused;
    rules.insert(rules.end(),
                 {"-e", inject(all[static_cast<std::size_t>(check)], "delay_enter=2000000")});
    Result got = test::run(scratch.path(), under_strace(rules, "/dev/null"));
    swap.join();
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, kBanner + kReport + kCannotOpen);
    EXPECT_EQ(scratch.tree(), before_run(s));
}

INSTANTIATE_TEST_SUITE_P(OtherUser, ProcNameReplaced, testing::Values(kNew, kExisting),
                         test::RowName{});

} // namespace
