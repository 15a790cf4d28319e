/*
 * Decides how a console event affects the run, and changes the shared state by
 * compare-and-exchange, so that of a temporary's start and the run's end only one can leave
 * kNoTemporary.
 */
#include "os/console.h"

ConsoleAnswer console_answer(ConsoleEvent event, bool temporary_exists) {
    if (!temporary_exists) {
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

bool begin_temporary(std::atomic<int> &state) {
    int expected = kNoTemporary;
    return state.compare_exchange_strong(expected, kTemporaryExists);
}

void end_temporary(std::atomic<int> &state) {
    // Only kTemporaryExists goes back; a kRunEnding stays.
    int expected = kTemporaryExists;
    (void)state.compare_exchange_strong(expected, kNoTemporary);
}

bool end_run_unless_temporary(std::atomic<int> &state) {
    int expected = kNoTemporary;
    // A failed exchange loads the current state into `expected`, so a repeated call finds
    // kRunEnding and still returns true.
    return state.compare_exchange_strong(expected, kRunEnding) || expected == kRunEnding;
}
