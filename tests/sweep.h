// What the tests that run the tool under strace share: the scenarios (a new
// or an existing name, either way of placing), the input and the report,
// what a run left in a word, and the fixture that runs the tool under
// strace, finds the calls of a clean run and checks an outcome.
#ifndef VANTREL_TESTS_SWEEP_H
#define VANTREL_TESTS_SWEEP_H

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

#include "place/place.h"
#include "place/temporary.h"
#include "tests/calls.h"
#include "tests/needs.h"
#include "tests/runner.h"
#include "tests/support.h"

namespace sweep {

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

inline const test::Vms kPhotoFile = test::photo(2000);
inline const std::string kPicture = kPhotoFile.picture;
inline const std::string kIn = "=" + test::vms(kPhotoFile);
inline const std::string kReport = test::report(kPhotoFile);
inline const std::string kCannotOpen = "Failed to open \"photo.jpg\" for output.\n";
inline const std::string kCannotWrite = "Failed to write image data.\n";
// The old file's bits, which a replacement keeps: not what a new file gets.
// The others may write and the group may not, so that a group cut to what
// it shares with the others (0644) shows; a group class cut to the
// others' own bits leaves these as they are.
inline constexpr mode_t kOldBits = 0646;
// What each narrowing of the old bits leaves: the owner's bits alone; the
// group class cut to the others' (a list that cannot be taken away), which
// leaves these bits as they are; both cut to what they shared (a group
// that cannot be given).
inline constexpr mode_t kOwnerOnly = 0600;
inline constexpr mode_t kGroupAsOthers = 0646;
inline constexpr mode_t kSharedWithOthers = 0644;
// The old file's group where the tests run as root, who may give any group:
// not the group a new file gets, so that a group not given shows.
inline constexpr gid_t kOldGroup = 4000;

// The bits a replacement keeps where the old file's group is not given:
// what the group and the others shared, where the new file's group is
// another (as root, kOldGroup is not root's); as they were, where the new
// file has the old file's group all the same (the user's own).
inline mode_t bits_without_the_group() { return geteuid() == 0 ? kSharedWithOthers : kOldBits; }

struct Scenario {
    const char *name;
    bool exists; // a file of the stored name is there before the run
    Way way;     // kNamed: the system refuses unnamed files, so the run takes the named way
};

inline const Scenario kScenarios[] = {
    {"new name", false, Way::kUnnamed},
    {"existing name", true, Way::kUnnamed},
    {"new name, named temporary", false, Way::kNamed},
    {"existing name, named temporary", true, Way::kNamed},
};
inline const Scenario &kNew = kScenarios[0];
inline const Scenario &kExisting = kScenarios[1];
inline const Scenario &kNewNamed = kScenarios[2];
inline const Scenario &kExistingNamed = kScenarios[3];

// Failures name the scenario, not its bytes.
inline void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

inline Tree before_run(const Scenario &s) {
    Tree t = {{"in.vms", kIn}};
    if (s.exists) {
        t["photo.jpg"] = "=old";
    }
    return t;
}

inline Tree after_run() { return {{"in.vms", kIn}, {"photo.jpg", "=" + kPicture}}; }

// A scratch folder as a scenario starts.
inline void prepare(const test::Scratch &scratch, const Scenario &s) {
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
inline mode_t picture_mode(const Scenario &s) {
    return s.exists ? kOldBits : 0666 & ~current_umask();
}

// What a run left, in a word.
inline std::string state_of(const Tree &got, const Tree &old) {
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
inline bool has_line_like(const std::string &trace, const std::string &pattern) {
    const std::string glob = "*" + pattern + "*";
    const std::vector<std::string> lines = test::lines_of(trace);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
        return fnmatch(glob.c_str(), line.c_str(), 0) == 0;
    });
}

class Sweep : public testing::Test {
protected:
    void SetUp() override {
        // strace runs the tool itself, on this system; a sanitizer's
        // runtime makes calls and threads of its own.
        const std::string missing =
            test::missing({test::Need::kDirect, test::Need::kUninstrumented, test::Need::kStrace});
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        strace_ = test::find_program("strace");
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
        if (s.way == Way::kUnnamed) {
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

    // Runs `s` with `rules`, checks it ended with `want`, and returns its trace.
    std::string expect(const Scenario &s, const std::vector<std::string> &rules,
                       const Outcome &want, const std::string &where,
                       const std::vector<std::string> &outer = {}, const std::string &traced = {}) {
        test::Scratch scratch;
        prepare(scratch, s);
        const std::string log = scratch.path() + ".log";
        Result got = test::run(scratch.path(), under_strace(rules, log, outer));
        std::string trace = test::read_file(log);
        std::remove(log.c_str());
        if (!traced.empty()) {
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
        return trace;
    }

    // A call that sends a named scenario the named way: it is left as it is.
    static bool is_refusal(const Scenario &s, const Call &call) {
        return s.way == Way::kNamed && call.name == "linkat";
    }

    std::string strace_;
};

// A shell that starts the rest of its command line with standard input closed.
inline const std::vector<std::string> kNoStdin = {"sh", "-c", "exec 0<&-; exec \"$@\"", "sh"};

} // namespace sweep

#endif
