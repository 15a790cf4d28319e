#include "picture/names.h"

#include "text/display.h"

bool is_refused_everywhere(const char *name) {
    // A loop rather than strpbrk, whose library lookup every start of the
    // program would pay for.
    bool path = false;
    for (const char *p = name; *p != '\0'; ++p) {
        path = path || *p == '/' || *p == '\\' || *p == ':';
    }
    return name[0] == '\0' || name[0] == '.' || path || holds_control(name);
}
