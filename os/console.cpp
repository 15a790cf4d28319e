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
