// What the Windows console handler does with each console event. Plain code,
// so that every host tests the decisions that Windows alone can deliver.
#ifndef VANTREL_OS_CONSOLE_H
#define VANTREL_OS_CONSOLE_H

/// The console events a console program's handler is called for.
enum class ConsoleEvent { kCtrlC, kCtrlBreak, kClose, kLogoff, kShutdown, kOther };

/// What the handler does.
enum class ConsoleAnswer {
    kEnd,         // let the process end now, the code page put back first
    kIgnore,      // swallow the event: the run goes on to its end
    kWaitThenEnd, // wait until no temporary exists, then let the process end
};

/// The handler's answer to `event` while a temporary file exists or not.
/// Without a temporary every event ends the run, as a console program's
/// runs end: nothing of it is left to clean up. While one exists, Ctrl+C and
/// Ctrl+Break are ignored, so that the run completes; a closing window (or
/// the end of a session, should one be sent) cannot be refused, and waits
/// until the temporary has taken its name or is gone.
ConsoleAnswer console_answer(ConsoleEvent event, bool temporary_exists);

/// How long the handler waits for a temporary, in milliseconds: well within
/// the five seconds that Windows gives a closing console, and far longer
/// than a temporary of 65,535 bytes lives.
constexpr unsigned kConsoleWaitMilliseconds = 3000;

#endif
