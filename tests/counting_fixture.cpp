// A GoogleTest binary with one case of each outcome, for the scripts'
// counting of a suite's run. It is built beside the suites but never run
// as one of them: its failing case fails on purpose. COUNTING_EXIT, where
// set, is its status whatever its cases did, as a binary that fails after
// its cases (a leak check, a crash at exit) ends.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Counting, passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Counting, fails) { EXPECT_EQ(1 + 1, 3); }

TEST(Counting, skips) { GTEST_SKIP() << "a skip"; }

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const char *exit_as = std::getenv("COUNTING_EXIT");
    return exit_as != nullptr ? static_cast<int>(std::strtol(exit_as, nullptr, 10)) : status;
}
