// The tool in a sandbox that lets it make files but never remove one.
#include "tests/sweep.h"

using namespace sweep;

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
        GTEST_SKIP() << "needs: the sandbox helper readable";
    }
    if (test::run_program(sandbox, {"remove", "true"}) == 77) {
        GTEST_SKIP() << "needs: a kernel with Landlock";
    }
    test::Scratch scratch;
    prepare(scratch, s);
    Invocation call = under_strace(base_rules(s), "/dev/null", {sandbox, "remove"});
    Result got = test::run(scratch.path(), call);
    const bool made = !s.exists && s.way == Way::kUnnamed;
    EXPECT_EQ(got.status, made ? 0 : 1) << got.err;
    EXPECT_EQ(got.err, kBanner + kReport + (made ? "" : kCannotOpen));
    EXPECT_EQ(state_of(scratch.tree(), before_run(s)), made       ? "picture"
                                                       : s.exists ? "old"
                                                                  : "old and a whole temporary");
}

INSTANTIATE_TEST_SUITE_P(Landlock, Sandbox, testing::ValuesIn(kScenarios), test::RowName{});

} // namespace
