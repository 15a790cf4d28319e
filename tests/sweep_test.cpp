// The run hit at every system call in turn, as crash-consistency tests do:
// strace delivers a signal, a kill or a failure at one call of a run, and
// the outcome is checked after every run against the one promised for that
// very call: the status, the lines, the directory and the new file's mode.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "place/temporary.h"
#include "tests/calls.h"
#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::Call;
using test::calls_in;
using test::current_umask;
using test::first_doing;
using test::holds;
using test::inject;
using test::Invocation;
using test::kBanner;
using test::mode_of;
using test::Result;
using test::starts;
using test::traced;
using test::Tree;
using test::where_of;
namespace step = test::step;

const std::string kPicture = test::pattern(2000);
const std::string kIn = [] {
    test::Vms v;
    v.description = "image/jpeg photo.jpg";
    v.picture = kPicture;
    return "=" + test::vms(v);
}();
const std::string kReport = test::report(2000, "image/jpeg photo.jpg", "photo.jpg");
const std::string kCannotOpen = "Failed to open \"photo.jpg\" for output.\n";
const std::string kCannotWrite = "Failed to write image data.\n";
// The old file's bits, which a replacement keeps: not what a new file gets.
// The others may write and the group may not, so that each narrowing
// leaves bits of its own.
constexpr mode_t kOldBits = 0646;
// What each narrowing of the old bits leaves: the owner's bits alone; the
// group class cut to the others' (a list that cannot be taken away), which
// leaves these bits as they are; both cut to what they shared (a group
// that cannot be given).
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kGroupAsOthers = 0646;
constexpr mode_t kSharedWithOthers = 0644;
// The old file's group where the tests run as root, who may give any group:
// not the group a new file gets, so that a group not given shows.
constexpr gid_t kOldGroup = 4000;

// The bits a replacement keeps where the old file's group is not given:
// what the group and the others shared, where the new file's group is
// another (as root, kOldGroup is not root's); as they were, where the new
// file has the old file's group all the same (the user's own).
mode_t bits_without_the_group() { return geteuid() == 0 ? kSharedWithOthers : kOldBits; }

struct Scenario {
    const char *name;
    bool exists; // a file of the stored name is there before the run
    bool named;  // the system refuses unnamed files, so a named temporary is used
};

const Scenario kScenarios[] = {
    {"new name", false, false},
    {"existing name", true, false},
    {"new name, named temporary", false, true},
    {"existing name, named temporary", true, true},
};
const Scenario &kNew = kScenarios[0];
const Scenario &kExisting = kScenarios[1];
const Scenario &kNewNamed = kScenarios[2];
const Scenario &kExistingNamed = kScenarios[3];

// Failures name the scenario, not its bytes.
void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

Tree before_run(const Scenario &s) {
    Tree t = {{"in.vms", kIn}};
    if (s.exists) {
        t["photo.jpg"] = "=old";
    }
    return t;
}

Tree after_run() { return {{"in.vms", kIn}, {"photo.jpg", "=" + kPicture}}; }

// A scratch directory as a scenario starts.
void prepare(const test::Scratch &scratch, const Scenario &s) {
    scratch.populate(before_run(s));
    if (s.exists) {
        ASSERT_EQ(chmod((scratch.path() + "/photo.jpg").c_str(), kOldBits), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(
                chown((scratch.path() + "/photo.jpg").c_str(), static_cast<uid_t>(-1), kOldGroup),
                0);
        }
    }
}

// The mode the picture gets when all goes well.
mode_t picture_mode(const Scenario &s) { return s.exists ? kOldBits : 0666 & ~current_umask(); }

// What a run left, in a word.
std::string state_of(const Tree &got, const Tree &old) {
    if (got == old) {
        return "old";
    }
    if (got == after_run()) {
        return "picture";
    }
    Tree rest = got;
    for (auto entry = rest.begin(); entry != rest.end(); ++entry) {
        if (starts(entry->first, ".vantrel-")) {
            const bool whole = entry->second == "=" + kPicture;
            rest.erase(entry);
            if (rest == old) {
                return whole ? "old and a whole temporary" : "old and a partial temporary";
            }
            break;
        }
    }
    return "other";
}

// What a run must end with.
struct Outcome {
    int status;
    std::string err;
    std::string state;
    mode_t mode; // of the picture, where there is one
};

// True when a line of `trace` matches `pattern`, * standing for any text.
bool has_line_like(const std::string &trace, const std::string &pattern) {
    const std::string glob = "*" + pattern + "*";
    const std::vector<std::string> lines = test::lines_of(trace);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
        return fnmatch(glob.c_str(), line.c_str(), 0) == 0;
    });
}

class Sweep : public testing::Test {
protected:
    void SetUp() override {
        if (test::wrapped() || test::windows() || test::sanitized()) {
            // A sanitizer's runtime makes calls and threads of its own.
            GTEST_SKIP() << "strace runs the tool itself, on this system, uninstrumented";
        }
        strace_ = test::find_program("strace");
        if (strace_.empty()) {
            GTEST_SKIP() << "needs strace";
        }
    }

    // strace with `rules` around the tool, its log going to `log`, itself
    // under `outer` (a shell that rearranges descriptors, say).
    Invocation under_strace(const std::vector<std::string> &rules, const std::string &log,
                            const std::vector<std::string> &outer = {}) {
        Invocation call;
        call.args = {"in.vms"};
        call.under = outer;
        call.under.insert(call.under.end(), {strace_, "-qq", "-o", log});
        call.under.insert(call.under.end(), rules.begin(), rules.end());
        call.under.emplace_back("--");
        return call;
    }

    // The trace of a run of `s` under `rules`, which must go well and close
    // every descriptor it opened.
    std::string clean_trace(const Scenario &s, const std::vector<std::string> &rules) {
        test::Scratch scratch;
        prepare(scratch, s);
        const std::string log = scratch.path() + ".log";
        Result got = test::run(scratch.path(), under_strace(rules, log));
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(scratch.tree(), after_run());
        std::string trace = test::read_file(log);
        std::remove(log.c_str());
        EXPECT_EQ(test::left_open(trace), std::vector<int>{}) << trace;
        return trace;
    }

    // The rule that sends a scenario the named way: no /proc, so that the
    // unnamed file cannot be given a name, as in a chroot. It leaves every
    // other call free for the fault under test (strace takes one rule a
    // call name).
    std::vector<std::string> base_rules(const Scenario &s) {
        if (!s.named) {
            return {};
        }
        // Every linkat refused: the unnamed file can be named neither by its
        // descriptor nor through /proc, and the named way never links.
        return {"-e", "inject=linkat:error=ENOENT"};
    }

    // Every call of a clean run of `s`, from the banner on.
    std::vector<Call> calls(const Scenario &s, const std::vector<std::string> &rules) {
        std::vector<Call> found = calls_in(clean_trace(s, rules), "in.vms", "photo.jpg");
        for (const Call &call : found) {
            EXPECT_NE(call.does, step::kUnknown) << call.name << " #" << call.occurrence;
            // A clean run removes nothing: a name it made is in place.
            EXPECT_NE(call.does, step::kRemove) << call.name << " #" << call.occurrence;
        }
        return found;
    }

    // Runs `s` with `rules` and checks it ended with `want`.
    void expect(const Scenario &s, const std::vector<std::string> &rules, const Outcome &want,
                const std::string &where, const std::vector<std::string> &outer = {},
                const std::string &traced = {}) {
        test::Scratch scratch;
        prepare(scratch, s);
        const std::string log = traced.empty() ? "/dev/null" : scratch.path() + ".log";
        Result got = test::run(scratch.path(), under_strace(rules, log, outer));
        if (!traced.empty()) {
            const std::string trace = test::read_file(log);
            std::remove(log.c_str());
            EXPECT_TRUE(has_line_like(trace, traced))
                << where << ": no line like " << traced << " in\n"
                << trace;
        }
        EXPECT_EQ(got.status, want.status) << where;
        if (!want.err.empty()) {
            EXPECT_EQ(got.err, want.err) << where;
        }
        const std::string state = state_of(scratch.tree(), before_run(s));
        EXPECT_EQ(state, want.state) << where;
        if (state == "picture") {
            EXPECT_EQ(mode_of(scratch.path() + "/photo.jpg"), want.mode) << where;
        }
    }

    // A call that sends a named scenario the named way: it is left as it is.
    static bool is_refusal(const Scenario &s, const Call &call) {
        return s.named && call.name == "linkat";
    }

    std::string strace_;
};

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
    const int publish = first_doing(all, s.exists || s.named ? step::kRename : step::kLinkName);
    const int temporary =
        s.named ? first_doing(all, step::kOpenTemporary) : first_doing(all, step::kLinkHidden);
    // The picture's last write, into the file that takes the name.
    int written = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        written = all[static_cast<std::size_t>(i)].does == step::kWritePicture && i < publish
                      ? i
                      : written;
    }
    ASSERT_GE(publish, 0);
    ASSERT_EQ(hold >= 0, s.exists || s.named);
    // Signals are let through again only where they were held.
    ASSERT_EQ(first_doing(all, step::kRelease) >= 0, hold >= 0);
    // Where each phase starts for a kill and for a caught signal, in the
    // calls of this run; -1 where the run has no such landmark. A kill at a
    // landmark's own call finds it not yet made; a whole temporary needs
    // both the temporary and the last write (an unnamed file takes its
    // hidden name once written).
    const int starts_killed[] = {0, hold, temporary >= 0 ? temporary + 1 : -1,
                                 temporary >= 0 ? std::max(temporary, written) + 1 : -1,
                                 publish + 1};
    const int starts_caught[] = {0, hold >= 0 ? hold : publish, -1, -1, -1};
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
// directory as it was; a failed report line, a failed look at what the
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
        {step::kClosePicture, {1, full + kCannotWrite, "old", 0}},
        {step::kReadList, {0, full, "picture", kOwnerOnly}},
        {step::kRemoveList, {0, full, "picture", kGroupAsOthers}},
    };
    // Before the named way starts, a named scenario opens an unnamed file
    // that it gives up: that file's close changes nothing.
    const int named_from = s.named ? first_doing(all, step::kOpenTemporary) : -1;
    const std::set<std::string> given_up = {step::kClosePicture};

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
// A shell that starts the rest of its command line with standard input closed.
const std::vector<std::string> kNoStdin = {"sh", "-c", "exec 0<&-; exec \"$@\"", "sh"};

// clang-format off
const FaultRow kFaultRows[] = {
    {"flush fails on a replace", &kExisting, at_call(step::kFlush, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"close fails on a replace", &kExisting, at_call(step::kClosePicture, "error=EIO"),
     {1, kFull + kCannotWrite, "old", 0}, {}, {}},
    {"close fails on a new name", &kNew, at_call(step::kClosePicture, "error=EIO"),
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
    {"named new name over a reservation where there are no links", &kNew,
     both(at_call(step::kOpenUnnamed, "error=EOPNOTSUPP"),
          spelled_out({"-e", "inject=renameat2:error=ENOSYS", "-e", "inject=linkat:error=EPERM"})),
     {0, kFull, "picture", 0}, {}, "\"photo.jpg\", O_WRONLY|O_CREAT|O_EXCL*) = "},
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
    if (row.needs_proc && access("/proc/self/fd", R_OK) != 0) {
        GTEST_SKIP() << "needs /proc, which is not mounted";
    }
    const Scenario &s = *row.scenario;
    std::vector<std::string> rules = base_rules(s);
    const std::vector<std::string> fault = row.rules(calls(s, rules));
    rules.insert(rules.end(), fault.begin(), fault.end());
    Outcome want = row.outcome;
    want.mode = want.mode == 0                  ? picture_mode(s)
                : want.mode == kWithoutTheGroup ? bits_without_the_group()
                                                : want.mode;
    expect(s, rules, want, row.name, row.outer, row.traced);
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
    if (test::find_program("setarch").empty()) {
        GTEST_SKIP() << "needs setarch";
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

// Another user who shares the folder gains nothing from a run.
class OtherUser : public Sweep {
protected:
    void SetUp() override {
        Sweep::SetUp();
        if (!IsSkipped() && geteuid() != 0) {
            GTEST_SKIP() << "needs root, to act as another user";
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
        GTEST_SKIP() << "this file system keeps no access lists";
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
            GTEST_SKIP() << "this file system keeps no access lists";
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
    if (std::string(row.kind) == "c" && geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make a device node";
    }
    if (access("/proc/self/fd", R_OK) != 0) {
        // Without it the file is opened by its name again, as README says.
        GTEST_SKIP() << "needs /proc, through which the old file is opened";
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
class ProcNames : public OtherUser, public testing::WithParamInterface<Scenario> {};

TEST_P(ProcNames, TheFileWhereTheDescriptorIsRefused) {
    if (access("/proc/self/fd", R_OK) != 0) {
        GTEST_SKIP() << "needs /proc, which is not mounted";
    }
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
    if (test::wrapped() || test::windows() || test::sanitized() || geteuid() != 0 ||
        test::find_program("unshare").empty() || test::find_program("strace").empty()) {
        // A sanitizer's runtime reads /proc itself.
        GTEST_SKIP() << "needs root, unshare and strace, and the tool run directly, "
                        "uninstrumented";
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
        GTEST_SKIP() << "no private mount namespace with /proc hidden here (a plain chroot, or "
                        "no mount)";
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
    if (test::wrapped() || test::windows() || test::sanitized() || geteuid() != 0 ||
        test::find_program("chattr").empty() || strace.empty()) {
        // A sanitizer's runtime cannot run under strace.
        GTEST_SKIP() << "needs chattr and strace, as root, and the tool run directly, "
                        "uninstrumented";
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
        GTEST_SKIP() << "this file system has no append-only flag";
    }
    Invocation call;
    call.args = {"in.vms"};
    call.unprivileged = c.unreadable;
    call.under = c.unreadable ? std::vector<std::string>{} : kNoStdin;
    if (s.named || c.no_statx) {
        call.under.insert(call.under.end(), {strace, "-qq", "-o", "/dev/null"});
        if (s.named) {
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
    const bool made = !s.exists && !s.named;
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
    if (test::wrapped() || test::windows() || geteuid() != 0 ||
        test::find_program("chattr").empty()) {
        GTEST_SKIP() << "needs chattr, as root, and the tool run directly";
    }
    test::Scratch scratch;
    prepare(scratch, s);
    if (test::run_program("chattr", {row.flag, scratch.path()}) != 0) {
        GTEST_SKIP() << "this file system has no such flag";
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

namespace {

// A sandbox that lets the tool make files but never remove one, nor rename
// one away (Landlock): a replacement, which needs its hidden name renamed,
// is refused before anything is made, both ways; a new name made through
// an unnamed file needs no removal and works. On the named way a new name
// needs a hidden name too, which such a sandbox keeps: the run fails with
// the hidden file left beside the old entries.
class Sandbox : public Sweep, public testing::WithParamInterface<Scenario> {};

TEST_P(Sandbox, NothingMadeThatCannotGo) {
    const Scenario &s = GetParam();
    const std::string sandbox = test::find_program(VANTREL_SANDBOX);
    if (sandbox.empty()) {
        GTEST_SKIP() << "the sandbox helper is out of this user's reach";
    }
    if (test::run_program(sandbox, {"remove", "true"}) == 77) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    test::Scratch scratch;
    prepare(scratch, s);
    Invocation call = under_strace(base_rules(s), "/dev/null", {sandbox, "remove"});
    Result got = test::run(scratch.path(), call);
    const bool made = !s.exists && !s.named;
    EXPECT_EQ(got.status, made ? 0 : 1) << got.err;
    EXPECT_EQ(got.err, kBanner + kReport + (made ? "" : kCannotOpen));
    EXPECT_EQ(state_of(scratch.tree(), before_run(s)), made       ? "picture"
                                                       : s.exists ? "old"
                                                                  : "old and a whole temporary");
}

INSTANTIATE_TEST_SUITE_P(Landlock, Sandbox, testing::ValuesIn(kScenarios), test::RowName{});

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
    std::vector<std::string> probe(namespaced.begin() + 1, namespaced.end());
    probe.emplace_back("true");
    if (test::wrapped() || test::windows() || geteuid() != 0 ||
        test::run_program("unshare", probe) != 0) {
        GTEST_SKIP() << "needs root, a user namespace (unshare --map-user) and the tool run "
                        "directly";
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
    std::vector<std::string> probe(isolated.begin() + 1, isolated.end());
    probe.emplace_back("true");
    if (test::wrapped() || test::windows() || test::sanitized() || geteuid() != 0 ||
        strace.empty() || test::find_program("chroot").empty() ||
        test::run_program("unshare", probe) != 0) {
        GTEST_SKIP() << "needs root, strace, chroot and a private mount namespace (not a plain "
                        "chroot), and the tool run directly, uninstrumented";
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

// A layer that shows no access lists (bindfs --xattr-none) over a folder
// whose default list grants the user nobody rw: the backing file system
// gives the new file that list unseen, and the old file's bits would open
// its mask. The group class gets only what the others had, so the entry
// grants nobody nothing, read by the backing path.
TEST(HiddenLists, MaskGrantsNoMoreThanTheOthers) {
    if (test::wrapped() || test::windows() || geteuid() != 0 ||
        test::find_program("bindfs").empty() || access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "needs root, bindfs and /dev/fuse, and the tool run directly";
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
        GTEST_SKIP() << "this file system keeps no access lists";
    }
    if (test::run_program("bindfs", {"--xattr-none", backing.path(), layer.path()}) != 0) {
        GTEST_SKIP() << "bindfs could not mount here";
    }
    Invocation call;
    call.args = {"in.vms"};
    Result got = test::run(layer.path(), call);
    EXPECT_EQ(test::run_program("umount", {layer.path()}), 0);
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

} // namespace
