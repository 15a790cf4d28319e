// The Windows console handler's decisions, which only Windows can deliver
// in full (wine sends Ctrl+C alone).
#include "os/windows_console.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct Row {
    const char *name;
    ConsoleEvent event;
    ConsoleAnswer not_held;
    ConsoleAnswer held;
    // The code page put back before the end: console functions may not
    // work while a closing window, a logoff or a shutdown is handled.
    bool restores_code_page;
};

// clang-format off
const Row kRows[] = {
    {"Ctrl+C", ConsoleEvent::kCtrlC, ConsoleAnswer::kEnd, ConsoleAnswer::kIgnore, true},
    {"Ctrl+Break", ConsoleEvent::kCtrlBreak, ConsoleAnswer::kEnd, ConsoleAnswer::kIgnore, true},
    {"window closed", ConsoleEvent::kClose, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd, false},
    {"logoff", ConsoleEvent::kLogoff, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd, false},
    {"shutdown", ConsoleEvent::kShutdown, ConsoleAnswer::kEnd, ConsoleAnswer::kWaitThenEnd, false},
    {"unknown event", ConsoleEvent::kOther, ConsoleAnswer::kEnd, ConsoleAnswer::kEnd, false},
};
// clang-format on

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Console : public testing::TestWithParam<Row> {};

TEST_P(Console, Answers) {
    const Row &row = GetParam();
    EXPECT_EQ(console_answer(row.event, false), row.not_held);
    EXPECT_EQ(console_answer(row.event, true), row.held);
    EXPECT_EQ(console_restores_code_page(row.event), row.restores_code_page);
}

INSTANTIATE_TEST_SUITE_P(Events, Console, testing::ValuesIn(kRows), test::RowName{});

// How long the handler waits, from the user's own setting of how long
// Windows waits: a string of decimal milliseconds in the registry, 5,000
// where absent or no number; the handler ends well inside it.
struct WaitRow {
    const char *name;
    ConsoleEvent event;
    const wchar_t *setting; // the registry value's text, or null for none
    const wchar_t *name_of_setting;
    unsigned timeout;
    unsigned wait;
};

// clang-format off
const WaitRow kWaitRows[] = {
    {"close, no setting", ConsoleEvent::kClose, nullptr, L"HungAppTimeout", 5000, 3000},
    {"close, lowered", ConsoleEvent::kClose, L"2000", L"HungAppTimeout", 2000, 1200},
    {"close, raised", ConsoleEvent::kClose, L"20000", L"HungAppTimeout", 20000, 12000},
    {"close, zero", ConsoleEvent::kClose, L"0", L"HungAppTimeout", 0, 0},
    {"close, one millisecond", ConsoleEvent::kClose, L"1", L"HungAppTimeout", 1, 0},
    {"close, no number", ConsoleEvent::kClose, L"soon", L"HungAppTimeout", 5000, 3000},
    {"close, number and more", ConsoleEvent::kClose, L"2000ms", L"HungAppTimeout", 5000, 3000},
    {"close, empty", ConsoleEvent::kClose, L"", L"HungAppTimeout", 5000, 3000},
    {"close, too many digits", ConsoleEvent::kClose, L"9999999999", L"HungAppTimeout", 5000, 3000},
    {"logoff", ConsoleEvent::kLogoff, L"1500", L"WaitToKillAppTimeout", 1500, 900},
    {"shutdown", ConsoleEvent::kShutdown, nullptr, L"WaitToKillAppTimeout", 5000, 3000},
    {"largest setting", ConsoleEvent::kClose, L"999999999", L"HungAppTimeout", 999999999, 599999999},
};
// clang-format on

void PrintTo(const WaitRow &row, std::ostream *out) { *out << row.name; }

class ConsoleWait : public testing::TestWithParam<WaitRow> {};

TEST_P(ConsoleWait, FitsTheUsersSetting) {
    const WaitRow &row = GetParam();
    EXPECT_EQ(std::wstring(console_timeout_setting(row.event)), row.name_of_setting);
    const unsigned timeout = console_timeout(row.setting);
    EXPECT_EQ(timeout, row.timeout);
    EXPECT_EQ(console_wait_within(timeout), row.wait);
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleWait, testing::ValuesIn(kWaitRows), test::RowName{});

// Ctrl+C, Ctrl+Break and an unknown event are not waited on.
TEST(Console, NoWaitForTheRest) {
    EXPECT_EQ(console_timeout_setting(ConsoleEvent::kCtrlC), nullptr);
    EXPECT_EQ(console_timeout_setting(ConsoleEvent::kCtrlBreak), nullptr);
    EXPECT_EQ(console_timeout_setting(ConsoleEvent::kOther), nullptr);
}

// The main thread and the handler agree through one value: whichever comes
// first decides, and a hold begun meanwhile makes the handler decide
// again.
TEST(Console, HoldStateDecidesOnce) {
    std::atomic<int> state{kNotHeld};
    // The handler first: the run ends, and no hold begins after.
    EXPECT_TRUE(end_run_unless_held(state));
    EXPECT_FALSE(begin_hold(state));
    EXPECT_TRUE(end_run_unless_held(state));
    EXPECT_EQ(state.load(), kRunEnding);

    // The main thread first: the handler finds the hold until it ends.
    state = kNotHeld;
    EXPECT_TRUE(begin_hold(state));
    EXPECT_FALSE(end_run_unless_held(state));
    EXPECT_FALSE(begin_hold(state));
    end_hold(state);
    EXPECT_EQ(state.load(), kNotHeld);
    EXPECT_TRUE(end_run_unless_held(state));
    EXPECT_FALSE(begin_hold(state));
    // The end of a hold never undoes the handler's decision.
    end_hold(state);
    EXPECT_EQ(state.load(), kRunEnding);
}

} // namespace
