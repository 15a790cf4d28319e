// The Windows console handler's decisions, which only Windows can deliver
// in full (wine sends Ctrl+C alone).
#include "os/console.h"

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

} // namespace
