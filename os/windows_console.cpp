/*
 * Answers console events and lets one atomic value settle whether the main thread's hold or the
 * handler's end of the run comes first. No exchange starts from kRunEnding, so that state is
 * final. The timeout functions turn an event into a setting's name, its text into milliseconds,
 * and those into a shorter wait.
 */
#include "os/windows_console.h"

bool console_restores_code_page(ConsoleEvent event) {
    return event == ConsoleEvent::kCtrlC || event == ConsoleEvent::kCtrlBreak;
}

ConsoleAnswer console_answer(ConsoleEvent event, bool held) {
    if (!held) {
        return ConsoleAnswer::kEnd;
    }
    switch (event) {
    case ConsoleEvent::kCtrlC:
    case ConsoleEvent::kCtrlBreak:
        return ConsoleAnswer::kIgnore;
    case ConsoleEvent::kClose:
    case ConsoleEvent::kLogoff:
    case ConsoleEvent::kShutdown:
        return ConsoleAnswer::kWaitThenEnd;
    case ConsoleEvent::kOther:
        break;
    }
    return ConsoleAnswer::kEnd;
}

bool begin_hold(std::atomic<int> &state) {
    int expected = kNotHeld;
    return state.compare_exchange_strong(expected, kHeld);
}

void end_hold(std::atomic<int> &state) {
    int expected = kHeld;
    (void)state.compare_exchange_strong(expected, kNotHeld);
}

bool end_run_unless_held(std::atomic<int> &state) {
    int expected = kNotHeld;
    // A failed exchange loads the current state into `expected`, so a second event during
    // kRunEnding also gets true; only kHeld gives false.
    return state.compare_exchange_strong(expected, kRunEnding) || expected == kRunEnding;
}

const wchar_t *console_timeout_setting(ConsoleEvent event) {
    switch (event) {
    case ConsoleEvent::kClose:
        return L"HungAppTimeout";
    case ConsoleEvent::kLogoff:
    case ConsoleEvent::kShutdown:
        return L"WaitToKillAppTimeout";
    case ConsoleEvent::kCtrlC:
    case ConsoleEvent::kCtrlBreak:
    case ConsoleEvent::kOther:
        break;
    }
    return nullptr;
}

unsigned console_timeout(const wchar_t *setting) {
    // More digits than a wait of days is no setting anyone made.
    constexpr unsigned kMostDigits = 9;
    if (setting == nullptr || *setting < L'0' || *setting > L'9') {
        return kConsoleTimeoutDefault;
    }
    unsigned timeout = 0;
    unsigned digits = 0;
    for (; *setting >= L'0' && *setting <= L'9'; ++setting) {
        // Nine digits give at most 999,999,999, within a 32-bit unsigned; leading zeros count too.
        if (++digits > kMostDigits) {
            return kConsoleTimeoutDefault;
        }
        timeout = timeout * 10U + static_cast<unsigned>(*setting - L'0');
    }
    return *setting == L'\0' ? timeout : kConsoleTimeoutDefault;
}

unsigned console_wait_within(unsigned timeout) {
    // Dividing first keeps the product from overflowing, and the remainder's share keeps the
    // result exact, rounded down: 5004 gives 3000 + 2.
    return timeout / 5U * 3U + timeout % 5U * 3U / 5U;
}
