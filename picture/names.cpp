#include "picture/names.h"

#include "text/display.h"

bool is_refused_everywhere(const char *name) {
    // A loop rather than strpbrk, an import (HACKING, "Imports").
    bool path = false;
    for (const char *p = name; *p != '\0'; ++p) {
        path = path || *p == '/' || *p == '\\' || *p == ':';
    }
    // A first '-' would make the name an option to a later shell line that
    // lists the folder (`rm *` taking "-rf").
    return name[0] == '\0' || name[0] == '.' || name[0] == '-' || path || holds_control(name);
}
