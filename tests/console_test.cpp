// The Windows console handler's decisions, which only Windows can deliver
// in full (wine sends Ctrl+C alone).
#include "os/console.h"

#include <atomic>

#include <gtest/gtest.h>

namespace {

struct Row {
    const char *name;
    ConsoleEvent event;
    ConsoleAnswer without_temporary;
    ConsoleAnswer with_temporary;
};

const Row kRows[] = {
    {"Ctrl+C", ConsoleEvent::kCtrlC, ConsoleAnswer::kEnd, ConsoleAnswer::kIgnore},
    {"Ctrl+Break", ConsoleEvent::kCtrlBreak, ConsoleAnswer::kEnd, ConsoleAnswer::kIgnore},
    {"window closed", ConsoleEvent::kClose, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd},
    {"logoff", ConsoleEvent::kLogoff, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd},
    {"shutdown", ConsoleEvent::kShutdown, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd},
    {"unknown event", ConsoleEvent::kOther, ConsoleAnswer::kEnd, ConsoleAnswer::kEnd},
};

TEST(Console, Answers) {
    for (const Row &row : kRows) {
        EXPECT_EQ(console_answer(row.event, false), row.without_temporary) << row.name;
        EXPECT_EQ(console_answer(row.event, true), row.with_temporary) << row.name;
    }
    // A closing console is ended by Windows five seconds after the event.
    EXPECT_LT(kConsoleWaitMilliseconds, 5000U);
    EXPECT_GE(kConsoleWaitMilliseconds, 1000U);
}

// The main thread and the handler agree through one value: whichever comes
// first decides, and a temporary made meanwhile makes the handler decide
// again.
TEST(Console, TemporaryStateDecidesOnce) {
    std::atomic<int> state{kNoTemporary};
    // The handler first: the run ends, and no temporary is made after.
    EXPECT_TRUE(end_run_unless_temporary(state));
    EXPECT_FALSE(begin_temporary(state));
    EXPECT_TRUE(end_run_unless_temporary(state));
    EXPECT_EQ(state.load(), kRunEnding);

    // The main thread first: the handler finds the temporary until it is gone.
    state = kNoTemporary;
    EXPECT_TRUE(begin_temporary(state));
    EXPECT_FALSE(end_run_unless_temporary(state));
    EXPECT_FALSE(begin_temporary(state));
    end_temporary(state);
    EXPECT_EQ(state.load(), kNoTemporary);
    EXPECT_TRUE(end_run_unless_temporary(state));
    EXPECT_FALSE(begin_temporary(state));
    // The end of a temporary never undoes the handler's decision.
    end_temporary(state);
    EXPECT_EQ(state.load(), kRunEnding);
}

} // namespace
