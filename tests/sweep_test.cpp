// The run hit at every system call in turn, as crash-consistency tests do:
// strace delivers a termination signal, a kill or a failure at one call of
// a run, and the directory is checked after every run. Whatever the moment,
// it holds the old entry or the whole picture, and nothing else.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::Invocation;
using test::Result;
using test::Tree;

const std::string kPicture = test::pattern(2000);
const std::string kIn = [] {
    test::Vms v;
    v.description = "image/jpeg photo.jpg";
    v.picture = kPicture;
    return "=" + test::vms(v);
}();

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

// One system call of a run: its name, and which of the calls of that name.
using Point = std::pair<std::string, int>;

// The calls strace logged, in order.
std::vector<Point> points_in(const std::string &log, bool from_banner) {
    std::vector<Point> points;
    std::map<std::string, int> seen;
    bool counting = !from_banner;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end;
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren) {
            continue; // signals, exits, resumed calls
        }
        const std::string name = line.substr(0, paren);
        const int occurrence = ++seen[name];
        // The banner goes out with write or, in some C libraries, writev.
        counting = counting || line.find("\"Vantrel v1.0") != std::string::npos;
        if (counting) {
            points.emplace_back(name, occurrence);
        }
    }
    return points;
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

    // strace with `rules` around the tool, its log going to `log`.
    Invocation under_strace(const std::vector<std::string> &rules, const std::string &log) {
        Invocation call;
        call.args = {"in.vms"};
        call.under = {strace_, "-qq", "-o", log};
        call.under.insert(call.under.end(), rules.begin(), rules.end());
        call.under.emplace_back("--");
        return call;
    }

    // The rule that makes the system refuse unnamed files, for a scenario
    // that uses a named temporary: the failure an older kernel or another
    // file system gives.
    std::vector<std::string> base_rules(const Scenario &s) {
        if (!s.named) {
            return {};
        }
        test::Scratch scratch;
        scratch.populate(before_run(s));
        const std::string log = scratch.path() + ".log";
        run(scratch, under_strace({}, log));
        const std::string trace = test::read_file(log);
        std::remove(log.c_str());
        // The C library may open with open or openat; count the one it uses.
        std::map<std::string, int> opens;
        for (std::size_t at = 0; at < trace.size();) {
            std::size_t end = trace.find('\n', at);
            end = end == std::string::npos ? trace.size() : end;
            const std::string line = trace.substr(at, end - at);
            at = end + 1;
            for (const char *call : {"open", "openat"}) {
                if (line.rfind(std::string(call) + "(", 0) != 0) {
                    continue;
                }
                const int occurrence = ++opens[call];
                if (line.find("O_TMPFILE") != std::string::npos) {
                    opener_ = call;
                    return {"-e", "inject=" + opener_ +
                                      ":error=EOPNOTSUPP:when=" + std::to_string(occurrence)};
                }
            }
        }
        ADD_FAILURE() << "no unnamed file in the run";
        return {};
    }

    // Every call of a run of `s`, from the banner on when `from_banner`.
    std::vector<Point> points(const Scenario &s, const std::vector<std::string> &rules,
                              bool from_banner) {
        test::Scratch scratch;
        scratch.populate(before_run(s));
        const std::string log = scratch.path() + ".log";
        Result got = run(scratch, under_strace(rules, log));
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(scratch.tree(), after_run());
        std::vector<Point> found = points_in(test::read_file(log), from_banner);
        std::remove(log.c_str());
        return found;
    }

    Result run(const test::Scratch &scratch, const Invocation &call) {
        return test::run(scratch.path(), call);
    }

    std::string strace_;
    // The call that opens files, which a named scenario leaves alone.
    std::string opener_;
};

// What a run left, in a word.
std::string state_of(const Tree &got, const Tree &old, const std::string &picture) {
    if (got == old) {
        return "old";
    }
    if (got == after_run()) {
        return "picture";
    }
    // Only a kill in the last step, the rename over an existing file, may
    // leave the finished picture under a hidden name beside the old file.
    Tree rest = got;
    auto hidden = std::find_if(rest.begin(), rest.end(), [](const auto &entry) {
        return entry.first.rfind(".vantrel-", 0) == 0;
    });
    if (hidden == rest.end()) {
        return "other";
    }
    const bool whole = hidden->second == "=" + picture;
    rest.erase(hidden);
    if (rest != old) {
        return "other";
    }
    return whole ? "old and a whole temporary" : "old and a partial temporary";
}

std::string describe(const std::map<std::string, int> &states) {
    std::string text;
    for (const auto &[state, count] : states) {
        text += (text.empty() ? "" : ", ") + state + " " + std::to_string(count);
    }
    return text;
}

class SignalSweep : public Sweep, public testing::WithParamInterface<std::tuple<Scenario, int>> {};

TEST_P(SignalSweep, DirectoryHoldsOldOrWhole) {
    const Scenario &s = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam());
    const std::vector<std::string> rules = base_rules(s);
    const std::vector<Point> all = points(s, rules, false);
    ASSERT_GT(all.size(), 10U);
    std::map<std::string, int> states;
    for (const Point &point : all) {
        test::Scratch scratch;
        scratch.populate(before_run(s));
        std::vector<std::string> with = rules;
        if (!(s.named && point.first == opener_)) {
            with.insert(with.end(),
                        {"-e", "inject=" + point.first + ":signal=" + std::to_string(signal) +
                                   ":when=" + std::to_string(point.second)});
        }
        Result got = run(scratch, under_strace(with, "/dev/null"));
        const std::string state = state_of(scratch.tree(), before_run(s), kPicture);
        ++states[state];
        const std::string where = point.first + " #" + std::to_string(point.second);
        // A catchable signal, and for a new name also a kill, leaves no
        // temporary at any moment.
        const bool may_keep = signal == SIGKILL && s.exists;
        const bool may_keep_partial = signal == SIGKILL && s.named;
        EXPECT_TRUE(state == "old" || state == "picture" ||
                    (may_keep && state == "old and a whole temporary") ||
                    (may_keep_partial && state.rfind("old and a", 0) == 0))
            << where << ": " << state;
        // The run completes, or the signal ends it.
        EXPECT_TRUE(got.status == 0 || got.status == 128 + signal) << where << ": " << got.status;
        if (got.status == 0) {
            EXPECT_EQ(state, "picture") << where;
        }
    }
    std::printf("%s, signal %d: %zu points: %s\n", s.name, signal, all.size(),
                describe(states).c_str());
}

std::string sweep_name(const testing::TestParamInfo<std::tuple<Scenario, int>> &info) {
    const int signal = std::get<1>(info.param);
    const char *names[] = {"", "HUP",  "INT", "QUIT", "", "", "", "",
                           "", "KILL", "",    "",     "", "", "", "TERM"};
    return test::identifier(std::get<0>(info.param).name) + "_" + names[signal];
}

INSTANTIATE_TEST_SUITE_P(Points, SignalSweep,
                         testing::Combine(testing::ValuesIn(kScenarios),
                                          testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT,
                                                          SIGKILL)),
                         sweep_name);

class FailureSweep : public Sweep, public testing::WithParamInterface<Scenario> {};

// A failure at each call from the banner on: the run ends with status 0 and
// the picture in place, or with status 1 and the directory as it was.
TEST_P(FailureSweep, FailedCallLosesNothing) {
    const Scenario &s = GetParam();
    const std::vector<std::string> rules = base_rules(s);
    const std::vector<Point> all = points(s, rules, true);
    ASSERT_GT(all.size(), 5U);
    std::map<std::string, int> states;
    for (const Point &point : all) {
        // exit_group cannot fail, and brk reports no failure as an error:
        // the kernel hands back the old break, which an injected error would
        // forge (a heap that runs out is the memory sweep's case).
        if (point.first == "exit_group" || point.first == "brk" ||
            (s.named && point.first == opener_)) {
            continue;
        }
        test::Scratch scratch;
        scratch.populate(before_run(s));
        std::vector<std::string> with = rules;
        with.insert(with.end(), {"-e", "inject=" + point.first +
                                           ":error=EIO:when=" + std::to_string(point.second)});
        Invocation call = under_strace(with, "/dev/null");
        Result got = run(scratch, call);
        const std::string state = state_of(scratch.tree(), before_run(s), kPicture);
        const std::string where = point.first + " #" + std::to_string(point.second);
        ++states[state + (got.status == 0 ? " (0)" : " (1)")];
        if (got.status == 0) {
            EXPECT_EQ(state, "picture") << where;
        } else {
            EXPECT_EQ(got.status, 1) << where;
            EXPECT_EQ(state, "old") << where;
        }
    }
    std::printf("%s, EIO: %zu points: %s\n", s.name, all.size(), describe(states).c_str());
}

INSTANTIATE_TEST_SUITE_P(Points, FailureSweep, testing::ValuesIn(kScenarios), test::RowName{});

// The hidden name of a replacing run is drawn anew each run, and a name that
// is taken is skipped; when every name is taken the run fails cleanly.
const Scenario &kExisting = kScenarios[1];

class TemporaryNames : public Sweep {
protected:
    Result replace_with(const std::vector<std::string> &rules, const std::string &log, Tree &after,
                        const Scenario &s = kScenarios[1]) {
        test::Scratch scratch;
        scratch.populate(before_run(s));
        Result got = run(scratch, under_strace(rules, log));
        after = scratch.tree();
        return got;
    }
};

TEST_F(TemporaryNames, TakenNameIsSkipped) {
    Tree after;
    Result got = replace_with({"-e", "inject=linkat:error=EEXIST:when=1"}, "/dev/null", after);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(after, after_run());
}

// Without /proc the unnamed file cannot be given a name: the run writes the
// picture again by way of a named temporary.
TEST_F(TemporaryNames, NoProcFallsBackToANamedTemporary) {
    Tree after;
    Result got = replace_with({"-e", "inject=linkat:error=ENOENT:when=1"}, "/dev/null", after,
                              kScenarios[0]);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(after, after_run());
}

TEST_F(TemporaryNames, EveryNameTakenFailsCleanly) {
    Tree after;
    Result got = replace_with({"-e", "inject=linkat:error=EEXIST:when=1+"}, "/dev/null", after);
    EXPECT_EQ(got.status, 1);
    const std::string last = "Failed to open \"photo.jpg\" for output.\n";
    EXPECT_EQ(got.err.substr(got.err.size() - std::min(got.err.size(), last.size())), last);
    EXPECT_EQ(after, before_run(kExisting));
}

TEST_F(TemporaryNames, DifferFromRunToRun) {
    std::vector<std::string> names;
    for (int run = 0; run < 2; ++run) {
        test::Scratch logs;
        const std::string log = logs.path() + "/trace";
        Tree after;
        EXPECT_EQ(replace_with({"-e", "trace=linkat"}, log, after).status, 0);
        const std::string trace = test::read_file(log);
        const std::size_t at = trace.find("\".vantrel-");
        ASSERT_NE(at, std::string::npos) << trace;
        names.push_back(trace.substr(at + 1, trace.find('"', at + 1) - at - 1));
    }
    EXPECT_NE(names[0], names[1]);
}

} // namespace
