// What the Windows console handler does with each console event.
#ifndef VANTREL_OS_WINDOWS_CONSOLE_H
#define VANTREL_OS_WINDOWS_CONSOLE_H

#include <atomic>

/// The console events a console program's handler is called for.
enum class ConsoleEvent { kCtrlC, kCtrlBreak, kClose, kLogoff, kShutdown, kOther };

/// What the handler does.
enum class ConsoleAnswer {
    kEnd,         // let the process end now
    kIgnore,      // swallow the event: the run goes on to its end
    kWaitThenEnd, // wait until the hold ends, then let the process end
};

/// True when the handler puts the console's code page back before it lets
/// the process end for `event`: on Ctrl+C and Ctrl+Break alone, since
/// console functions may not work while a closing window, a logoff or a
/// shutdown is handled.
bool console_restores_code_page(ConsoleEvent event);

/// The handler's answer to `event` while the run holds its interruptions or
/// not: it holds them while it has something to clean up that an ended
/// process would leave behind. Not held, every event ends the run, as a
/// console program's runs end. Held, Ctrl+C and Ctrl+Break are ignored, so
/// that the run completes; a closing window (or the end of a session,
/// should one be sent) cannot be refused, and waits until the hold ends.
ConsoleAnswer console_answer(ConsoleEvent event, bool held);

/// What the main thread and the console handler's thread agree on, one value
/// that each changes in one step: whether the interruptions are held (or
/// about to be), or whether the handler has decided to end the run, after
/// which they are held no more.
enum HoldState : int { kNotHeld, kHeld, kRunEnding };

/// The main thread, before it makes what it would have to clean up: true
/// when it may (not held, and now held); false once the handler has decided
/// to end the run, when the main thread makes nothing and waits to be
/// ended.
bool begin_hold(std::atomic<int> &state);

/// The main thread, once nothing is left to clean up.
void end_hold(std::atomic<int> &state);

/// The handler, about to end the run: true when not held, and then the hold
/// cannot begin any more; false when held (or just now), and the handler
/// must decide again.
bool end_run_unless_held(std::atomic<int> &state);

/// How long Windows waits, by default, for a console program to end after a
/// closing window, a logoff or a shutdown, in milliseconds.
constexpr unsigned kConsoleTimeoutDefault = 5000;

/// The value of HKCU\Control Panel\Desktop that holds the user's own wait
/// for `event` (a closing window: HungAppTimeout; a logoff or a shutdown:
/// WaitToKillAppTimeout), or null for an event Windows does not wait on.
const wchar_t *console_timeout_setting(ConsoleEvent event);

/// The wait, in milliseconds, that the text of such a value gives: a
/// decimal number, as Windows stores it; kConsoleTimeoutDefault where the
/// value is absent (null) or no number.
unsigned console_timeout(const wchar_t *setting);

/// How long the handler waits for the hold to end within Windows'
/// `timeout`: three fifths of it, so that the handler ends well inside it
/// (3,000 ms by default, far longer than a run holds its interruptions to
/// write 65,535 bytes).
unsigned console_wait_within(unsigned timeout);

#endif
