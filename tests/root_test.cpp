// Roots and folders that someone else prepared: no /proc, a planted or
// swapped /proc, append-only and other folder flags, a user namespace's
// overflow owner and its several group ranges, and layers that hide access
// lists or folder flags.
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>

#include "tests/needs.h"
#include "tests/sweep.h"

using namespace sweep;
using test::Need;

namespace {

// Names a table's test after its row, then its scenario.
template <typename Row>
std::string row_and_scenario(const testing::TestParamInfo<std::tuple<Row, Scenario>> &info) {
    return test::identifier(std::get<0>(info.param).name) + "_" +
           test::identifier(std::get<1>(info.param).name);
}

struct RootRow {
    const char *name;
    bool planted;            // /proc holds links of someone else's
    bool descriptor_refused; // the kernel refuses to link a descriptor
};
void PrintTo(const RootRow &row, std::ostream *out) { *out << row.name; }
const RootRow kRootRows[] = {{"no /proc", false, false},
                             {"no /proc, descriptor refused", false, true},
                             {"planted /proc", true, false},
                             {"planted /proc, descriptor refused", true, true}};

class NoProc : public testing::TestWithParam<std::tuple<RootRow, Scenario>> {};

// A real root without /proc, or with an ordinary /proc that someone else
// prepared, each of whose /proc/self/fd links leads to a file of theirs.
// The unnamed file is named by its descriptor, which needs no /proc; where
// the kernel refuses that (the first linkat fails, as before Linux 6.10
// without CAP_DAC_READ_SEARCH), /proc is used only where it leads to the
// file itself, and else the named way: no other file ever gets a name.
TEST_P(NoProc, NoOtherFileGetsAName) {
    const RootRow &c = std::get<0>(GetParam());
    const Scenario *s = &std::get<1>(GetParam());
    // A sanitizer's runtime reads /proc itself.
    const std::string missing = test::missing(
        {Need::kRoot, Need::kDirect, Need::kUninstrumented, Need::kStrace, Need::kPrivateMounts});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // A private mount namespace with a tmpfs over /proc, planted with links
    // to $PLANTED from every descriptor number where that is set.
    const std::string prepare_root =
        "mount -t tmpfs none /proc && if [ -n \"$PLANTED\" ]; then mkdir -p /proc/self/fd && "
        "for n in $(seq 0 40); do ln -s \"$PLANTED\" /proc/self/fd/$n; done; fi && exec \"$@\"";
    const std::vector<std::string> without_proc = {"unshare", "--mount", "--propagation", "private",
                                                   "sh",      "-c",      prepare_root,    "sh"};
    // A plain chroot, whose root is no mount point, cannot make its mounts
    // private, and a minimal system may lack mount: then there is no such
    // root to be had here.
    std::vector<std::string> probe(without_proc.begin() + 1, without_proc.end());
    probe.insert(probe.end(), {"test", "!", "-e", "/proc/self"});
    if (test::run_program("unshare", probe) != 0) {
        GTEST_SKIP()
            << "needs: a private mount namespace with /proc hidden (not a plain chroot; mount)";
    }
    test::Scratch scratch;
    prepare(scratch, *s);
    test::Scratch elsewhere;
    const std::string secret = elsewhere.path() + "/secret";
    test::write_file(secret, "TOP SECRET");
    Invocation call;
    call.args = {"in.vms"};
    call.under = {"env", "PLANTED=" + (c.planted ? secret : std::string())};
    call.under.insert(call.under.end(), without_proc.begin(), without_proc.end());
    call.under.insert(call.under.end(), {test::find_program("strace"), "-qq", "-o", "/dev/null"});
    if (c.descriptor_refused) {
        call.under.insert(call.under.end(), {"-e", "inject=linkat:error=EPERM:when=1"});
    }
    call.under.emplace_back("--");
    Result got = test::run(scratch.path(), call);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, kBanner + kReport);
    EXPECT_EQ(scratch.tree(), after_run());
    EXPECT_EQ(mode_of(scratch.path() + "/photo.jpg"), picture_mode(*s));
    struct stat st {};
    EXPECT_EQ(lstat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1U) << "the planted file got another name";
    EXPECT_EQ(test::read_file(secret), "TOP SECRET");
}

INSTANTIATE_TEST_SUITE_P(Roots, NoProc,
                         testing::Combine(testing::ValuesIn(kRootRows),
                                          testing::Values(kNew, kExisting)),
                         row_and_scenario<RootRow>);

struct FolderRow {
    const char *name;
    bool unreadable; // the folder is 0300 and its owner, nobody, runs the tool
    bool no_statx;   // statx refused: the flags come from the ioctl
};
void PrintTo(const FolderRow &row, std::ostream *out) { *out << row.name; }
const FolderRow kFolderRows[] = {{"standard input closed", false, false},
                                 {"folder 0300", true, false},
                                 {"standard input closed, no statx", false, true}};

class AppendOnly : public testing::TestWithParam<std::tuple<FolderRow, Scenario>> {};

// An append-only folder keeps every name it is given: a new name made
// through an unnamed file works, and everything that would need a hidden
// name there is refused before anything is made, so that nothing hidden
// stays behind. The folder's flags are known without opening it: with
// standard input closed (a descriptor of the folder's would be 0), and in
// a folder that its user, not root, may write and search but not read.
TEST_P(AppendOnly, NothingHiddenStays) {
    const FolderRow &c = std::get<0>(GetParam());
    const Scenario &s = std::get<1>(GetParam());
    const std::string strace = test::find_program("strace");
    // A sanitizer's runtime cannot run under strace.
    const std::string missing = test::missing(
        {Need::kRoot, Need::kDirect, Need::kUninstrumented, Need::kChattr, Need::kStrace});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch scratch(test::shared_folder());
    prepare(scratch, s);
    if (c.unreadable) {
        for (const auto &[name, content] : before_run(s)) {
            ASSERT_EQ(lchown((scratch.path() + "/" + name).c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod((scratch.path() + "/in.vms").c_str(), 0644), 0);
        ASSERT_EQ(lchown(scratch.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(scratch.path().c_str(), 0300), 0);
    }
    if (test::run_program("chattr", {"+a", scratch.path()}) != 0) {
        GTEST_SKIP() << "needs: a file system with the append-only flag";
    }
    Invocation call;
    call.args = {"in.vms"};
    call.unprivileged = c.unreadable;
    call.under = c.unreadable ? std::vector<std::string>{} : kNoStdin;
    if (s.way == Way::kNamed || c.no_statx) {
        call.under.insert(call.under.end(), {strace, "-qq", "-o", "/dev/null"});
        if (s.way == Way::kNamed) {
            // Every linkat refused: no unnamed file can be named.
            call.under.insert(call.under.end(), {"-e", "inject=linkat:error=ENOENT"});
        }
        if (c.no_statx) {
            call.under.insert(call.under.end(), {"-e", "inject=statx:error=ENOSYS"});
        }
        call.under.emplace_back("--");
    }
    Result got = test::run(scratch.path(), call);
    EXPECT_EQ(test::run_program("chattr", {"-a", scratch.path()}), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0700), 0);
    const bool made = !s.exists && s.way == Way::kUnnamed;
    EXPECT_EQ(got.status, made ? 0 : 1);
    EXPECT_EQ(got.err, kBanner + kReport + (made ? "" : kCannotOpen));
    EXPECT_EQ(scratch.tree(), made ? after_run() : before_run(s));
}

INSTANTIATE_TEST_SUITE_P(Folders, AppendOnly,
                         testing::Combine(testing::ValuesIn(kFolderRows),
                                          testing::ValuesIn(kScenarios)),
                         row_and_scenario<FolderRow>);

// Folder flags other than append-only and immutable refuse nothing: secure
// deletion, synchronous updates, compression.
struct FlagRow {
    const char *name;
    const char *flag; // as chattr sets it
};
void PrintTo(const FlagRow &row, std::ostream *out) { *out << row.name; }
const FlagRow kFlagRows[] = {
    {"secure deletion", "+s"}, {"synchronous updates", "+S"}, {"compression", "+c"}};

class FolderFlags : public testing::TestWithParam<std::tuple<FlagRow, Scenario>> {};

TEST_P(FolderFlags, OthersRefuseNothing) {
    const FlagRow &row = std::get<0>(GetParam());
    const Scenario &s = std::get<1>(GetParam());
    const std::string missing = test::missing({Need::kRoot, Need::kDirect, Need::kChattr});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch scratch;
    prepare(scratch, s);
    if (test::run_program("chattr", {row.flag, scratch.path()}) != 0) {
        GTEST_SKIP() << "needs: a file system with the flag";
    }
    Invocation call;
    call.args = {"in.vms"};
    Result got = test::run(scratch.path(), call);
    std::string off = row.flag;
    off[0] = '-';
    EXPECT_EQ(test::run_program("chattr", {off, scratch.path()}), 0);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(scratch.tree(), after_run());
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderFlags,
                         testing::Combine(testing::ValuesIn(kFlagRows),
                                          testing::Values(kNew, kExisting)),
                         row_and_scenario<FlagRow>);

struct OwnerRow {
    const char *name;
    uid_t owner; // on the host
    mode_t bits;
    bool own; // the picture gets the old bits narrowed, not the umask's
};
void PrintTo(const OwnerRow &row, std::ostream *out) { *out << row.name; }
const OwnerRow kOwnerRows[] = {
    {"another's file shown as hers", 1234, 0777, false},
    {"her own file, its group shown as the overflow group", 0, 0660, true}};

// The tool run as uid 65534 in a user namespace that maps no one else: a
// file of another user shows as owned by 65534 too, the overflow id, and
// must not count as the user's own; the user's own file still does, though
// its group, shown as the overflow group, is not given.
class Namespace : public testing::TestWithParam<OwnerRow> {};

TEST_P(Namespace, OverflowOwnerIsNobodys) {
    const OwnerRow &c = GetParam();
    const std::vector<std::string> namespaced = {"unshare", "--user", "--map-user=65534",
                                                 "--map-group=65534"};
    const std::string missing = test::missing({Need::kRoot, Need::kDirect, Need::kUserNamespace});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch scratch;
    prepare(scratch, kExisting);
    const std::string old = scratch.path() + "/photo.jpg";
    ASSERT_EQ(chmod(old.c_str(), c.bits), 0);
    ASSERT_EQ(lchown(old.c_str(), c.owner, c.owner), 0);
    Invocation call;
    call.args = {"in.vms"};
    call.under = namespaced;
    Result got = test::run(scratch.path(), call);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(state_of(scratch.tree(), before_run(kExisting)), "picture");
    EXPECT_EQ(mode_of(old), c.own ? kOwnerOnly : 0666 & ~current_umask());
}

INSTANTIATE_TEST_SUITE_P(Owners, Namespace, testing::ValuesIn(kOwnerRows), test::RowName{});

// A user namespace that a child holds open until it is dropped, with the
// maps written in by root from outside: one write each, which is how the
// kernel takes a map of several lines.
class HeldNamespace {
public:
    HeldNamespace(const std::string &users, const std::string &groups) {
        int ready[2] = {-1, -1};
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold_, O_CLOEXEC) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            (void)close(hold_[1]);
            const char unshared = unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
            char dropped = 0;
            _exit(write(ready[1], &unshared, 1) == 1 && read(hold_[0], &dropped, 1) == 0 ? 0 : 1);
        }
        (void)close(ready[1]);
        char byte = 0;
        made_ = child_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y' &&
                write_map("uid_map", users) && write_map("gid_map", groups);
        (void)close(ready[0]);
    }
    ~HeldNamespace() {
        (void)close(hold_[1]);
        (void)close(hold_[0]);
        if (child_ > 0) {
            (void)waitpid(child_, nullptr, 0);
        }
    }
    HeldNamespace(const HeldNamespace &) = delete;
    HeldNamespace &operator=(const HeldNamespace &) = delete;
    bool made() const { return made_; }
    // Runs a program in the namespace as the same user, under the ids the
    // maps show for it.
    std::vector<std::string> entered() const {
        return {"nsenter", "--preserve-credentials", "--user=" + proc("ns/user"), "--"};
    }

private:
    std::string proc(const char *what) const {
        return "/proc/" + std::to_string(child_) + "/" + what;
    }
    bool write_map(const char *map, const std::string &text) const {
        const int fd = open(proc(map).c_str(), O_WRONLY | O_CLOEXEC);
        const bool whole =
            fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        (void)close(fd);
        return whole;
    }
    int hold_[2] = {-1, -1};
    pid_t child_ = -1;
    bool made_ = false;
};

struct MapRow {
    const char *name; // cppcheck-suppress unusedStructMember
    // The gid_map as written; the kernel reads it back 33 bytes a line.
    const char *groups; // cppcheck-suppress unusedStructMember
};
// Root is 65534 inside, as in Namespace/*, with more groups mapped beside.
const MapRow kMapRows[] = {{"two ranges", "65534 0 1\n1000 1000 1\n"},
                           {"three ranges", "65534 0 1\n1000 1000 1\n2000 2000 1\n"}};

// A namespace whose group map has several ranges, as a container's has: a
// map longer than the tool reads at once, which is no initial namespace's.
// The user's own file, whose group the map leaves out, shows the overflow
// group, the group the user's new file shows too: still not given.
class GroupRanges : public testing::TestWithParam<MapRow> {};

TEST_P(GroupRanges, UnmappedGroupIsNobodys) {
    // The maps are written, and the namespace entered, through /proc.
    const std::string missing =
        test::missing({Need::kRoot, Need::kDirect, Need::kProc, Need::kUserNamespace});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    HeldNamespace held("65534 0 1\n", GetParam().groups);
    ASSERT_TRUE(held.made());
    test::Scratch scratch;
    prepare(scratch, kExisting);
    const std::string old = scratch.path() + "/photo.jpg";
    ASSERT_EQ(chmod(old.c_str(), 0660), 0);
    ASSERT_EQ(lchown(old.c_str(), 0, 1234), 0);
    Invocation call;
    call.args = {"in.vms"};
    call.under = held.entered();
    Result got = test::run(scratch.path(), call);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(state_of(scratch.tree(), before_run(kExisting)), "picture");
    EXPECT_EQ(mode_of(old), kOwnerOnly);
}

INSTANTIATE_TEST_SUITE_P(Maps, GroupRanges, testing::ValuesIn(kMapRows), test::RowName{});

// A root prepared by someone else, whose /proc is a link of theirs: the
// kernel refuses to link the unnamed file by its descriptor, so /proc
// names it, and between the check of /proc/self/fd and the link the
// preparer points /proc at a tree of theirs whose self/fd links lead to a
// private file. Resolved once, /proc/self/fd is the real one throughout:
// the run makes its picture, and the private file gets no second name.
class PreparedRoot : public testing::TestWithParam<Scenario> {};

TEST_P(PreparedRoot, ProcSwappedMeanwhileNamesNothingElse) {
    const Scenario *s = &GetParam();
    const std::string strace = test::find_program("strace");
    const std::vector<std::string> isolated = {"unshare", "--mount", "--propagation", "private"};
    const std::string missing = test::missing({Need::kRoot, Need::kDirect, Need::kUninstrumented,
                                               Need::kStrace, Need::kChroot, Need::kPrivateMounts});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch root;
    const std::string &r = root.path();
    for (const char *dir :
         {"/usr", "/real", "/work", "/private", "/evil", "/evil/self", "/evil/self/fd"}) {
        ASSERT_EQ(mkdir((r + dir).c_str(), 0755), 0) << dir;
    }
    ASSERT_EQ(symlink("usr/lib", (r + "/lib").c_str()), 0);
    ASSERT_EQ(symlink("usr/lib64", (r + "/lib64").c_str()), 0);
    ASSERT_EQ(symlink("real", (r + "/proc").c_str()), 0);
    ASSERT_EQ(symlink("evil", (r + "/proc.theirs").c_str()), 0);
    ASSERT_EQ(chmod((r + "/private").c_str(), 0700), 0);
    test::write_file(r + "/private/secret", "TOP SECRET");
    for (int n = 0; n <= 40; ++n) {
        const std::string link = r + "/evil/self/fd/" + std::to_string(n);
        ASSERT_EQ(symlink("/private/secret", link.c_str()), 0);
    }
    // The tool where the runner starts it, under the same path inside.
    const std::string tool = r + test::tool_copy();
    for (std::size_t at = tool.find('/', r.size() + 1); at != std::string::npos;
         at = tool.find('/', at + 1)) {
        mkdir(tool.substr(0, at).c_str(), 0755);
    }
    test::write_file(tool, test::read_file(test::tool_copy()));
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    root.populate(before_run(*s), "work");
    if (s->exists) {
        ASSERT_EQ(chmod((r + "/work/photo.jpg").c_str(), kOldBits), 0);
    }
    // The descriptor link refused, and the picture's write held for two
    // seconds: the swap comes after /proc's check, before the link.
    const std::string mount_then_run =
        "mount --bind /usr \"$0/usr\" && mount -t proc proc \"$0/real\" && exec \"$@\"";
    Invocation call;
    call.under = isolated;
    call.under.insert(call.under.end(), {"sh", "-c", mount_then_run, r, strace, "-qq", "-o",
                                         "/dev/null", "-e", "inject=linkat:error=EPERM:when=1",
                                         "-e", "inject=write:delay_enter=2000000:when=6", "--",
                                         "chroot", r, "/usr/bin/env", "--chdir=/work"});
    call.args = {"in.vms"};
    std::thread swap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(rename((r + "/proc.theirs").c_str(), (r + "/proc").c_str()), 0);
    });
    Result got = test::run(r, call);
    swap.join();
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, kBanner + kReport);
    EXPECT_EQ(state_of(root.tree("work"), before_run(*s)), "picture");
    struct stat st {};
    EXPECT_EQ(lstat((r + "/private/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1U) << "the private file got another name";
    EXPECT_EQ(test::read_file(r + "/private/secret"), "TOP SECRET");
}

INSTANTIATE_TEST_SUITE_P(Roots, PreparedRoot, testing::Values(kNew, kExisting), test::RowName{});

// A bindfs layer of `backing` mounted over `over` while it lives. bindfs
// runs in the foreground as this process's child, told to end, and so to
// unmount, when the process that started it ends, however it ends: a run
// of the suite killed midway leaves no daemon and no mount behind.
class Layer {
public:
    Layer(const std::string &backing, const std::string &over, std::vector<std::string> options)
        : over_(over) {
        const std::string program = test::find_program("bindfs");
        std::vector<std::string> words = {program, "-f"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(backing);
        words.push_back(over);
        std::vector<char *> argv(words.size() + 1, nullptr);
        std::transform(words.begin(), words.end(), argv.begin(),
                       [](std::string &word) { return word.data(); });
        const pid_t parent = getpid();
        daemon_ = program.empty() ? -1 : fork();
        if (daemon_ == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
                _exit(127);
            }
            const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Mounted once the folder shows FUSE's file system; bindfs that
        // ends first could not mount.
        constexpr long kFuseMagic = 0x65735546;
        for (int waited = 0; daemon_ > 0 && !mounted_ && waited < 10000; waited += 10) {
            struct statfs fs {};
            mounted_ = statfs(over.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
            int status = 0;
            if (!mounted_ && waitpid(daemon_, &status, WNOHANG) == daemon_) {
                daemon_ = -1;
            } else if (!mounted_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    ~Layer() {
        unmount();
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }
    bool mounted() const { return mounted_; }
    // Unmounts the layer, after which bindfs ends; true where it was mounted
    // and now is not.
    bool unmount() {
        if (!mounted_) {
            return false;
        }
        mounted_ = false;
        const bool done = umount(over_.c_str()) == 0;
        if (done && daemon_ > 0) {
            waitpid(daemon_, nullptr, 0);
            daemon_ = -1;
        }
        return done;
    }

private:
    std::string over_;
    pid_t daemon_ = -1;
    bool mounted_ = false;
};

// A layer that shows no access lists (bindfs --xattr-none) over a folder
// whose default list grants the user nobody rw: the backing file system
// gives the new file that list unseen, and the old file's bits would open
// its mask. The group class gets only what the others had, so the entry
// grants nobody nothing, read by the backing path.
TEST(HiddenLists, MaskGrantsNoMoreThanTheOthers) {
    const std::string missing =
        test::missing({Need::kRoot, Need::kDirect, Need::kBindfs, Need::kFuse});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch backing(test::shared_folder());
    test::Scratch layer;
    prepare(backing, kExisting);
    const std::string old = backing.path() + "/photo.jpg";
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(chmod(backing.path().c_str(), 0755), 0);
    const std::string grant = test::access_list({{test::kUserObj, 7, test::kNoId},
                                                 {test::kUser, 6, 65534},
                                                 {test::kGroupObj, 5, test::kNoId},
                                                 {test::kMask, 7, test::kNoId},
                                                 {test::kOther, 5, test::kNoId}});
    if (!test::set_list(backing.path(), test::kDefault, grant)) {
        GTEST_SKIP() << "needs: a file system that keeps access lists";
    }
    Layer mount(backing.path(), layer.path(), {"--xattr-none"});
    if (!mount.mounted()) {
        GTEST_SKIP() << "needs: bindfs, able to mount here";
    }
    Invocation call;
    call.args = {"in.vms"};
    Result got = test::run(layer.path(), call);
    EXPECT_TRUE(mount.unmount());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(state_of(backing.tree(), before_run(kExisting)), "picture");
    EXPECT_EQ(mode_of(old), 0600U);
    const pid_t reader = fork();
    if (reader == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        const int fd = open(old.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody reads the new file";
}

// A folder on a layer whose statx shows no folder flags (bindfs), which
// its user may write and search but not read, so that its flags cannot be
// asked for either: it counts as an ordinary folder, and the picture is
// made there.
class UntoldFlags : public testing::TestWithParam<Scenario> {};

TEST_P(UntoldFlags, CountAsAnOrdinaryFolder) {
    const Scenario &s = GetParam();
    const std::string missing =
        test::missing({Need::kRoot, Need::kDirect, Need::kBindfs, Need::kFuse});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    test::Scratch backing(test::shared_folder());
    test::Scratch layer(test::shared_folder());
    prepare(backing, s);
    for (const auto &[name, content] : before_run(s)) {
        ASSERT_EQ(lchown((backing.path() + "/" + name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((backing.path() + "/in.vms").c_str(), 0644), 0);
    ASSERT_EQ(lchown(backing.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(backing.path().c_str(), 0300), 0);
    Layer mount(backing.path(), layer.path(), {});
    if (!mount.mounted()) {
        GTEST_SKIP() << "needs: bindfs, able to mount here";
    }
    Invocation call;
    call.args = {"in.vms"};
    call.unprivileged = true;
    Result got = test::run(layer.path(), call);
    EXPECT_TRUE(mount.unmount());
    ASSERT_EQ(chmod(backing.path().c_str(), 0700), 0);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, kBanner + kReport);
    EXPECT_EQ(backing.tree(), after_run());
}

INSTANTIATE_TEST_SUITE_P(Layers, UntoldFlags, testing::Values(kNew, kExisting), test::RowName{});

} // namespace
