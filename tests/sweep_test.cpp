// The run hit at every system call in turn, as crash-consistency tests do:
// strace delivers a signal, a kill or a failure at one call of a run, and
// the outcome is checked after every run against the one promised for that
// very call: the status, the lines, the folder and the new file's mode.
#include "tests/sweep.h"

using namespace sweep;

namespace {

class SignalSweep : public Sweep, public testing::WithParamInterface<std::tuple<Scenario, int>> {};

// A signal at each call. One that can be held is held from the first step
// that makes a temporary to the last: it ends the run (128 plus its number)
// with the old file before that step and with the picture from its start
// on; a kill is never held, and at any moment leaves the old file, the
// picture, or (only where a hidden name exists at that moment) the old file
// and the temporary.
// What a signal at a call leaves, by the last landmark of the run that the
// call has reached: a kill meets the call before it is made, a signal that
// is caught comes as the call returns, or, while the signals are held, when
// they are let through again.
struct SignalPhase {
    const char *from; // the landmark the phase starts at
    const char *killed;
    const char *caught;
};
// clang-format off
const SignalPhase kSignalPhases[] = {
    {"start",                     "old",                         "old"},
    {"signals held",              "old",                         "picture"},
    {"temporary made",            "old and a partial temporary", "picture"},
    {"picture written",           "old and a whole temporary",   "picture"},
    {"picture in place",          "picture",                     "picture"},
};
// clang-format on

TEST_P(SignalSweep, ExactOutcomeAtEveryCall) {
    const Scenario &s = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam());
    const std::vector<std::string> rules = base_rules(s);
    const std::vector<Call> all = calls(s, rules);
    ASSERT_GT(all.size(), 10U);
    const int hold = first_doing(all, step::kHold);
    const int give_name =
        first_doing(all, s.exists || s.way == Way::kNamed ? step::kRename : step::kLinkName);
    const int temporary = s.way == Way::kNamed ? first_doing(all, step::kOpenTemporary)
                                               : first_doing(all, step::kLinkHidden);
    // The picture's last write, into the file that takes the name.
    int written = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        written = all[static_cast<std::size_t>(i)].does == step::kWritePicture && i < give_name
                      ? i
                      : written;
    }
    ASSERT_GE(give_name, 0);
    ASSERT_EQ(hold >= 0, s.exists || s.way == Way::kNamed);
    // Signals are let through again only where they were held.
    ASSERT_EQ(first_doing(all, step::kRelease) >= 0, hold >= 0);
    // Where each phase starts for a kill and for a caught signal, in the
    // calls of this run; -1 where the run has no such landmark. A kill at a
    // landmark's own call finds it not yet made; a whole temporary needs
    // both the temporary and the last write (an unnamed file takes its
    // hidden name once written).
    const int starts_killed[] = {0, hold, temporary >= 0 ? temporary + 1 : -1,
                                 temporary >= 0 ? std::max(temporary, written) + 1 : -1,
                                 give_name + 1};
    const int starts_caught[] = {0, hold >= 0 ? hold : give_name, -1, -1, -1};
    std::map<std::string, int> states;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        const Call &call = all[static_cast<std::size_t>(i)];
        if (is_refusal(s, call)) {
            continue;
        }
        const bool kill = signal == SIGKILL;
        std::size_t phase = 0;
        for (std::size_t p = 0; p < std::size(kSignalPhases); ++p) {
            const int from = kill ? starts_killed[p] : starts_caught[p];
            phase = from >= 0 && i >= from ? p : phase;
        }
        Outcome want{128 + signal, "",
                     kill ? kSignalPhases[phase].killed : kSignalPhases[phase].caught,
                     picture_mode(s)};
        if (!kill && call.does == step::kExit) {
            want.status = 0; // the process is gone before it could come
        }
        ++states[want.state];
        std::vector<std::string> with = rules;
        with.insert(with.end(), {"-e", inject(call, "signal=" + std::to_string(signal))});
        expect(s, with, want,
               where_of(call) + " (" + call.does + ", " + kSignalPhases[phase].from + ")");
    }
    std::string seen;
    for (const auto &[state, count] : states) {
        seen += (seen.empty() ? "" : ", ") + state + " " + std::to_string(count);
    }
    std::printf("%s, signal %d: %zu calls: %s\n", s.name, signal, all.size(), seen.c_str());
}

std::string sweep_name(const testing::TestParamInfo<std::tuple<Scenario, int>> &info) {
    const int signal = std::get<1>(info.param);
    const std::map<int, std::string> names = {
        {SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGQUIT, "QUIT"}, {SIGKILL, "KILL"}, {SIGTERM, "TERM"}};
    const auto known = names.find(signal);
    return test::identifier(std::get<0>(info.param).name) + "_" +
           (known != names.end() ? known->second : std::to_string(signal));
}

// The four that end a run from a terminal or a service manager, a kill, and
// 32 to 34: the C libraries keep those for themselves and will not hold them
// (34 is what bash sends for RTMIN), though each ends a process all the same.
INSTANTIATE_TEST_SUITE_P(Calls, SignalSweep,
                         testing::Combine(testing::ValuesIn(kScenarios),
                                          testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL,
                                                          32, 33, 34)),
                         sweep_name);

class FailureSweep : public Sweep, public testing::WithParamInterface<Scenario> {};

// A failure (EIO) at each call from the banner on, with the outcome promised
// for that call: a failed step ends with its line, status 1 and the
// folder as it was; a failed report line, a failed look at what the
// system could tell, or a call whose failure has a way round changes
// nothing of the outcome; an access list that cannot be read or taken away
// leaves the picture with its owner's bits alone.
TEST_P(FailureSweep, ExactOutcomeAtEveryCall) {
    const Scenario &s = GetParam();
    const std::vector<std::string> rules = base_rules(s);
    const std::vector<Call> all = calls(s, rules);
    ASSERT_GT(all.size(), 5U);
    const std::string full = kBanner + kReport;
    const std::map<std::string, Outcome> failed = {
        {step::kOpenInput, {1, kBanner + "Failed to open \"in.vms\" for input.\n", "old", 0}},
        {step::kReadHeader, {1, kBanner + "Failed to read VMS header.\n", "old", 0}},
        {step::kReadPicture, {1, full + "Failed to read 2000 bytes from DCI file.\n", "old", 0}},
        // The old file cannot be opened, or told to be what the look found:
        // only its owner's bits are given.
        {step::kOpenOld, {0, full, "picture", s.exists ? kOwnerOnly : picture_mode(s)}},
        {step::kCheckOld, {0, full, "picture", kOwnerOnly}},
        {step::kLook, {1, full + kCannotOpen, "old", 0}},
        // The folder would not let a hidden name go: nothing is made.
        {step::kProbeRename, {1, full + kCannotOpen, "old", 0}},
        {step::kGroup, {0, full, "picture", bits_without_the_group()}},
        // Where the old file's group is 65534, whether the namespace shows
        // it as it is cannot be told: it is not given, and counts as
        // another group than the new file's whatever that shows.
        {step::kOpenMap, {0, full, "picture", kSharedWithOthers}},
        {step::kCheckMap, {0, full, "picture", kSharedWithOthers}},
        {step::kReadMap, {0, full, "picture", kSharedWithOthers}},
        // The bits are not set: the file keeps those it was born with.
        {step::kMode, {0, full, "picture", 0600}},
        {step::kOpenTemporary, {1, full + kCannotOpen, "old", 0}},
        {step::kLinkHidden, {1, full + kCannotOpen, "old", 0}},
        {step::kLinkName, {1, full + kCannotOpen, "old", 0}},
        {step::kRename, {1, full + kCannotOpen, "old", 0}},
        {step::kWritePicture, {1, full + kCannotWrite, "old", 0}},
        {step::kFlush, {1, full + kCannotWrite, "old", 0}},
        {step::kCloseNew, {1, full + kCannotWrite, "old", 0}},
        {step::kReadList, {0, full, "picture", kOwnerOnly}},
        {step::kRemoveList, {0, full, "picture", kGroupAsOthers}},
    };
    // Before the named way starts, a named scenario opens an unnamed file
    // that it gives up: that file's close changes nothing.
    const int named_from = s.way == Way::kNamed ? first_doing(all, step::kOpenTemporary) : -1;
    const std::set<std::string> given_up = {step::kCloseNew};

    int reports = 0;
    std::map<std::string, int> outcomes;
    for (const Call &call : all) {
        // exit_group cannot fail, and brk reports no failure as an error:
        // the kernel hands back the old break, which an injected error would
        // forge (a heap that runs out is the memory test's case).
        if (call.does == step::kExit || call.does == step::kMemory || is_refusal(s, call)) {
            continue;
        }
        Outcome want{0, full, "picture", picture_mode(s)};
        const auto found = failed.find(call.does);
        const int index = static_cast<int>(&call - all.data());
        if (index < named_from && given_up.count(call.does) != 0) {
            // The outcome of a clean run.
        } else if (found != failed.end()) {
            want = found->second;
        } else if (call.does == step::kOwner) {
            // Unknown, the old file counts as another user's.
            want.mode = picture_mode(s) & 0666 & ~current_umask();
        } else if (call.does == step::kReport) {
            // That one line is missing; nothing else changes.
            const std::string &lines = full;
            std::size_t begin = 0;
            for (int line = 0; line < reports; ++line) {
                begin = lines.find('\n', begin) + 1;
            }
            want.err = lines.substr(0, begin) + lines.substr(lines.find('\n', begin) + 1);
            ++reports;
        }
        ++outcomes[call.does + ": " + std::to_string(want.status) + " " + want.state];
        std::vector<std::string> with = rules;
        with.insert(with.end(), {"-e", inject(call, "error=EIO")});
        expect(s, with, want, where_of(call) + " (" + call.does + ")");
    }
    std::printf("%s, EIO: %zu calls\n", s.name, all.size());
    for (const auto &[outcome, count] : outcomes) {
        std::printf("  %-40s %d\n", outcome.c_str(), count);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureSweep, testing::ValuesIn(kScenarios), test::RowName{});

// One fault each, as a system shows it now and then, with its exact
// outcome. Each row's rules come from the clean run of its scenario, so
// that they meet the call they are meant for.
struct FaultRow {
    const char *name;
    const Scenario *scenario;
    // The rules for the faulty run, from the clean run's calls.
    std::function<std::vector<std::string>(const std::vector<Call> &)> rules;
    Outcome outcome;
    // A program the tool's strace runs under: a shell that sets descriptors up.
    std::vector<std::string> outer;
    // A line the faulty run's trace must hold, where the outcome alone
    // cannot show that the run took the path the row is for: a pattern in
    // which * stands for any text (the C libraries differ in flags).
    std::string traced;
    // The path the row is for goes through /proc.
    bool needs_proc = false;
};

void PrintTo(const FaultRow &row, std::ostream *out) { *out << row.name; }

// A rule for the `occurrence`th call that does `what`.
std::function<std::vector<std::string>(const std::vector<Call> &)>
at_call(const std::string &what, const std::string &fault, int occurrence = 1) {
    return [=](const std::vector<Call> &calls) -> std::vector<std::string> {
        int seen = 0;
        for (const Call &call : calls) {
            // cppcheck-suppress useStlAlgorithm
            if (call.does == what && ++seen == occurrence) {
                return {"-e", inject(call, fault)};
            }
        }
        ADD_FAILURE() << "no call does " << what;
        return {};
    };
}

// The rules of two rows at once.
std::function<std::vector<std::string>(const std::vector<Call> &)>
both(const std::function<std::vector<std::string>(const std::vector<Call> &)> &first,
     const std::function<std::vector<std::string>(const std::vector<Call> &)> &second) {
    return [=](const std::vector<Call> &calls) {
        std::vector<std::string> rules = first(calls);
        const std::vector<std::string> more = second(calls);
        rules.insert(rules.end(), more.begin(), more.end());
        return rules;
    };
}

std::function<std::vector<std::string>(const std::vector<Call> &)> no_rules() {
    return [](const std::vector<Call> &) { return std::vector<std::string>{}; };
}

// Rules written out, for calls that the clean run of the scenario does not
// make (a fallback's).
std::function<std::vector<std::string>(const std::vector<Call> &)>
spelled_out(const std::vector<std::string> &rules) {
    return [=](const std::vector<Call> &) { return rules; };
}

const std::string kFull = kBanner + kReport;
// A row's mode that stands for bits_without_the_group(): an execute bit,
// which no picture ever has.
constexpr mode_t kWithoutTheGroup = 01;

// A shell that starts the rest of its command line with descriptors 3 to 8
// open, so that the tool's new file is descriptor 9 for a new name.
const std::vector<std::string> kSixOpen = {
    "sh", "-c",
    "exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null; exec \"$@\"",
    "sh"};
// A shell that starts the rest of its command line with descriptors 3 to 9
// open, so that the tool's own descriptors have two digits.
const std::vector<std::string> kManyOpen = {
    "sh", "-c",
    "exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null 9</dev/null; "
    "exec \"$@\"",
    "sh"};

// clang-format off
const FaultRow kFaultRows[] = {
    {"flush fails on a replace", &kExisting, at_call(step::kFlush, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"close fails on a replace", &kExisting, at_call(step::kCloseNew, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"close fails on a new name", &kNew, at_call(step::kCloseNew, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"flush fails on a named replace", &kExistingNamed, at_call(step::kFlush, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"name taken meanwhile is not replaced", &kNew, at_call(step::kLinkName, "error=EEXIST"),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"interrupted write goes on", &kNew, at_call(step::kWritePicture, "error=EINTR"),
     {0, kFull, "picture", 0}, {}, {}},
    {"interrupted write of a replacement goes on", &kExistingNamed,
     at_call(step::kWritePicture, "error=EINTR"), {0, kFull, "picture", kOldBits}, {}, {}},
    {"terminate at the rename", &kExisting, at_call(step::kRename, "signal=SIGTERM"),
     {128 + SIGTERM, kFull, "picture", kOldBits}, {}, {}},
    {"terminate at the named rename", &kExistingNamed, at_call(step::kRename, "signal=SIGTERM"),
     {128 + SIGTERM, kFull, "picture", kOldBits}, {}, {}},
    {"taken hidden name skipped", &kExisting, at_call(step::kLinkHidden, "error=EEXIST"),
     {0, kFull, "picture", kOldBits}, {}, {}},
    {"taken temporary name skipped", &kNewNamed, at_call(step::kOpenTemporary, "error=EEXIST"),
     {0, kFull, "picture", 0}, {}, {}},
    // The replacement keeps the owner-only bits it was born with.
    {"no modes on this file system", &kExisting, at_call(step::kMode, "error=ENOSYS"),
     {0, kFull, "picture", 0600}, {}, {}},
    {"modes refused", &kExistingNamed, at_call(step::kMode, "error=EPERM"),
     {0, kFull, "picture", 0600}, {}, {}},
    // Where lists cannot be seen, one may still be there (a layer that hides
    // them over a file system that keeps them): its mask grants no more
    // than the others had.
    {"no access lists on this file system", &kExisting,
     both(at_call(step::kReadList, "error=EOPNOTSUPP"),
          at_call(step::kRemoveList, "error=EOPNOTSUPP")),
     {0, kFull, "picture", kGroupAsOthers}, {}, {}},
    {"list too long to read", &kExisting, at_call(step::kReadList, "error=ERANGE"),
     {0, kFull, "picture", kOwnerOnly}, {}, {}},
    // A group the user is not in: the group and the others get what they
    // shared.
    {"group not the user's to give", &kExisting, at_call(step::kGroup, "error=EPERM"),
     {0, kFull, "picture", kWithoutTheGroup}, {}, {}},
    // A sandbox that lets the tool make files but not remove them refuses
    // the rename: nothing is made.
    {"folder lets no name go", &kExisting, at_call(step::kProbeRename, "error=EACCES"),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"folder lets no name go, named way", &kExistingNamed,
     at_call(step::kProbeRename, "error=EACCES"), {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"descriptor 9 through /proc, new name", &kNew, at_call(step::kProbeLink, "error=EPERM"),
     {0, kFull, "picture", 0}, kSixOpen, "(11, \"9\", AT_FDCWD, \"photo.jpg\"", true},
    {"no unnamed files on this file system", &kExisting, at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
     {0, kFull, "picture", kOldBits}, {}, {}},
    // A kernel that lets no one but CAP_DAC_READ_SEARCH link a descriptor
    // (before Linux 6.10): /proc names the file.
    {"descriptor refused, /proc for a new name", &kNew, at_call(step::kProbeLink, "error=ENOENT"),
     {0, kFull, "picture", 0}, {}, {}},
    {"descriptor refused, /proc for a replace", &kExisting, at_call(step::kProbeLink, "error=EPERM"),
     {0, kFull, "picture", kOldBits}, {}, {}},
    {"final link fails for a new name", &kNew, at_call(step::kLinkName, "error=ENOENT"),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"descriptors of two digits through /proc, new name", &kNew,
     at_call(step::kProbeLink, "error=EPERM"), {0, kFull, "picture", 0}, kManyOpen,
     "(12, \"10\", AT_FDCWD, \"photo.jpg\"", true},
    {"descriptors of two digits through /proc, replace", &kExisting,
     at_call(step::kProbeLink, "error=EPERM"), {0, kFull, "picture", kOldBits}, kManyOpen,
     "(12, \"10\", AT_FDCWD, \".vantrel-", true},
    {"standard input closed, named way", &kExistingNamed, no_rules(),
     {0, kFull, "picture", kOldBits}, kNoStdin, {}},
    // Standard input closed: the look, the unnamed file or the temporary
    // is descriptor 0, which is a descriptor like any other, also as an
    // entry of the table of descriptors that the old file is opened
    // through.
    {"look on descriptor 0", &kExisting, no_rules(),
     {0, kFull, "picture", kOldBits}, kNoStdin, "openat(*, \"0\", *O_NOATIME*) = ", true},
    {"unnamed file on descriptor 0", &kNew, no_rules(),
     {0, kFull, "picture", 0}, kNoStdin, "linkat(0, \"\", AT_FDCWD, \"photo.jpg\""},
    // The temporary, closed before it is moved, gives 0 back, and the
    // reservation of the name takes it.
    {"reservation on descriptor 0", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=ENOSYS", "-e", "inject=linkat:error=EPERM"})),
     {0, kFull, "picture", 0}, kNoStdin, "\"photo.jpg\", O_WRONLY|O_CREAT|O_EXCL*) = 0"},
    {"temporary on descriptor 0", &kNewNamed, no_rules(),
     {0, kFull, "picture", 0}, kNoStdin, "\".vantrel-*O_EXCL*) = 0"},
    // A write that writes nothing is a failure, not a loop.
    {"write of nothing fails", &kNew, at_call(step::kWritePicture, "retval=0"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"write of nothing fails on a replace", &kExisting, at_call(step::kWritePicture, "retval=0"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    // A statx that answers without the flags, and then the ioctl: a folder
    // whose flags nothing can tell refuses nothing.
    {"statx without the flags asks the ioctl", &kExisting, at_call(step::kFolderFlags, "retval=0"),
     {0, kFull, "picture", kOldBits}, {}, "ioctl("},
    {"folder flags that nothing tells", &kExisting,
     spelled_out({"-e", "inject=statx:error=ENOSYS", "-e", "inject=ioctl:error=ENOTTY"}),
     {0, kFull, "picture", kOldBits}, {}, "ioctl("},
    // Every hidden name taken: the run gives up after its tries, the last
    // of them its hundredth name, with nothing renamed or removed. The
    // random bits are 0, so that the names are known.
    {"every hidden name taken", &kExisting,
     spelled_out({"-e", "inject=linkat:error=EEXIST:when=2+", "-e", "inject=getrandom:retval=8"}),
     {1, kFull + kCannotOpen, "old", 0}, {}, [] {
         char last[kTemporaryNameSize];
         temporary_name(0, kTemporaryAttempts - 1, last);
         return std::string("\"") + last + "\"";
     }()},
    // The named way to a new name: renameat2 refuses to replace; where it
    // takes no flags, a hard link, which never replaces either; where the
    // file system has no links, a plain rename. No unnamed files here, so
    // that linkat is free for the fallback.
    {"named new name by renameat2", &kNew, at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
     {0, kFull, "picture", 0}, {}, "renameat2(AT_FDCWD, \".vantrel-"},
    {"named new name by a link where renameat2 takes no flags", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"), spelled_out({"-e", "inject=renameat2:error=EINVAL"})),
     {0, kFull, "picture", 0}, {}, "linkat(AT_FDCWD, \".vantrel-"},
    // The reservation is made owner-only, as every file of the run is until it has its rights.
    {"named new name over a reservation where there are no links", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=ENOSYS", "-e", "inject=linkat:error=EPERM"})),
     {0, kFull, "picture", 0}, {}, "\"photo.jpg\", O_WRONLY|O_CREAT|O_EXCL*, 0600) = "},
    {"named new name taken meanwhile", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"), spelled_out({"-e", "inject=renameat2:error=EEXIST"})),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"named new name taken meanwhile, by the link", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EEXIST"})),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    {"named new name, the link fails", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EIO"})),
     {1, kFull + kCannotOpen, "old", 0}, {}, {}},
    // The rename over the reservation fails: the reservation goes again.
    {"named new name, the rename over the reservation fails", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM",
                   "-e", "inject=rename:error=EIO"})),
     {1, kFull + kCannotOpen, "old", 0}, {}, "unlink(\"photo.jpg\")*= 0"},
    // A write that writes nothing fails, also where an earlier call left
    // EINTR in errno (a refused mode is no failure).
    {"write of nothing after a stale EINTR fails", &kExisting,
     both(at_call(step::kMode, "error=EINTR"), at_call(step::kWritePicture, "retval=0")),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
};
// clang-format on

// A file system with neither a rename that refuses to replace nor hard
// links: a file that appears under a new name while the run is on is kept,
// since the name is reserved by a file made O_EXCL, which fails where
// anything stands there. It appears while the rename that cannot refuse is
// held; the temporary goes, and the run fails.
TEST_F(Sweep, AppearingFileKeptWithoutLinks) {
    const std::vector<Call> all = calls(kNew, {});
    test::Scratch scratch;
    prepare(scratch, kNew);
    std::vector<std::string> rules = at_call(step::kOpenUnnamed, "error=EOPNOTSUPP")(all);
    rules.insert(rules.end(), {"-e", "inject=renameat2:error=EINVAL:delay_exit=1000000", "-e",
                               "inject=linkat:error=EPERM"});
    std::thread appear([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        test::write_file(scratch.path() + "/photo.jpg", "theirs");
    });
    Result got = test::run(scratch.path(), under_strace(rules, "/dev/null"));
    appear.join();
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, kFull + kCannotOpen);
    EXPECT_EQ(scratch.tree(), (Tree{{"in.vms", kIn}, {"photo.jpg", "=theirs"}}));
}

class Injected : public Sweep, public testing::WithParamInterface<FaultRow> {};

TEST_P(Injected, ExactOutcome) {
    const FaultRow &row = GetParam();
    const std::string missing = row.needs_proc ? test::missing({test::Need::kProc}) : "";
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Scenario &s = *row.scenario;
    std::vector<std::string> rules = base_rules(s);
    const std::vector<std::string> fault = row.rules(calls(s, rules));
    rules.insert(rules.end(), fault.begin(), fault.end());
    Outcome want = row.outcome;
    want.mode = want.mode == 0                  ? picture_mode(s)
                : want.mode == kWithoutTheGroup ? bits_without_the_group()
                                                : want.mode;
    const std::string trace = expect(s, rules, want, row.name, row.outer, row.traced);
    // Whatever failed, the run closed what it opened.
    EXPECT_EQ(test::left_open(trace), std::vector<int>{}) << trace;
}

INSTANTIATE_TEST_SUITE_P(Calls, Injected, testing::ValuesIn(kFaultRows), test::RowName{});

// The hidden name of a run is drawn anew each run; a name that is taken is
// skipped, and the file under it left alone.
class TemporaryNames : public Sweep {
protected:
    // The trace of a run of `s` under `rules` and `outer`, which must go well;
    // strace fails or fakes only the calls it traces, so the run traces
    // those a row injects.
    std::string traced_run(const Scenario &s, const std::vector<std::string> &rules,
                           const std::vector<std::string> &outer = {},
                           const std::function<void(const test::Scratch &)> &plant = {}) {
        test::Scratch scratch;
        prepare(scratch, s);
        if (plant) {
            plant(scratch);
        }
        const std::string log = scratch.path() + ".log";
        std::vector<std::string> with = base_rules(s);
        with.insert(with.end(), rules.begin(), rules.end());
        with.insert(with.end(), {"-e", "trace=linkat,open,openat,getrandom,getpid"});
        Result got = test::run(scratch.path(), under_strace(with, log, outer));
        EXPECT_EQ(got.status, 0) << s.name << ": " << got.err;
        last_tree_ = scratch.tree();
        std::string trace = test::read_file(log);
        std::remove(log.c_str());
        return trace;
    }

    // The first hidden name a run of `s` tried, its calls faked as `rules`
    // say; each call named in `injected` must have been faked.
    std::string chosen(const Scenario &s, const std::vector<std::string> &rules,
                       const std::vector<std::string> &outer = {},
                       const std::vector<std::string> &injected = {}) {
        const std::string trace = traced_run(s, rules, outer);
        for (const std::string &call : injected) {
            EXPECT_TRUE(holds(trace, "\n" + call + "(") &&
                        holds(trace.substr(trace.find("\n" + call + "(")), "(INJECTED)"))
                << call << " was not faked:\n"
                << trace;
        }
        const std::size_t quote = trace.find("\".vantrel-");
        EXPECT_NE(quote, std::string::npos) << trace;
        return quote == std::string::npos
                   ? ""
                   : trace.substr(quote + 1, trace.find('"', quote + 1) - quote - 1);
    }

    Tree last_tree_;
};

TEST_F(TemporaryNames, DifferFromRunToRun) {
    EXPECT_NE(chosen(kExisting, {}), chosen(kExisting, {}));
}

// Where the system's random source fails and it places the program at the
// same addresses every run, the clock and the process number still differ;
// with the process number the same each run too, the clock still differs.
TEST_F(TemporaryNames, DifferWithoutARandomSource) {
    const std::string missing = test::missing({test::Need::kSetarch});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<std::string> fixed = {"setarch", "-R"};
    const std::vector<std::string> no_random = {"-e", "inject=getrandom:error=ENOSYS"};
    EXPECT_NE(chosen(kExisting, no_random, fixed, {"getrandom"}),
              chosen(kExisting, no_random, fixed, {"getrandom"}));
    std::vector<std::string> same_process = no_random;
    same_process.insert(same_process.end(), {"-e", "inject=getpid:retval=4242"});
    EXPECT_NE(chosen(kExisting, same_process, fixed, {"getrandom", "getpid"}),
              chosen(kExisting, same_process, fixed, {"getrandom", "getpid"}));
}

// A planted file under the first names a run would try is passed over and
// left as it was, both ways, and the run tries them in order. getrandom
// that returns without filling its buffer leaves the random bits 0, so the
// names are known.
class PlantedNames : public TemporaryNames, public testing::WithParamInterface<Scenario> {};

TEST_P(PlantedNames, LeftAlone) {
    const Scenario &s = GetParam();
    char first_name[kTemporaryNameSize];
    char second_name[kTemporaryNameSize];
    char third_name[kTemporaryNameSize];
    temporary_name(0, 0, first_name);
    temporary_name(0, 1, second_name);
    temporary_name(0, 2, third_name);
    const std::string trace =
        traced_run(s, {"-e", "inject=getrandom:retval=8"}, {}, [&](const test::Scratch &scratch) {
            scratch.populate({{first_name, "=planted"}, {second_name, "->elsewhere"}});
        });
    Tree want = after_run();
    want[first_name] = "=planted";
    want[second_name] = "->elsewhere";
    EXPECT_EQ(last_tree_, want);
    // Each planted name met, in turn, and the next one taken.
    const std::size_t first = trace.find(std::string("\"") + first_name + "\"");
    const std::size_t second = trace.find(std::string("\"") + second_name + "\"");
    const std::size_t third = trace.find(std::string("\"") + third_name + "\"");
    EXPECT_TRUE(first != std::string::npos && first < second && second != std::string::npos &&
                second < third && third != std::string::npos)
        << trace;
    EXPECT_EQ(trace.substr(0, third).find("\".vantrel-"), first) << trace;
}

INSTANTIATE_TEST_SUITE_P(TemporaryNames, PlantedNames,
                         testing::Values(kExisting, kExistingNamed, kNewNamed), test::RowName{});

} // namespace
