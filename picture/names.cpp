#include "picture/names.h"

#include "text/display.h"

bool is_refused_everywhere(const char *name) {
    // A loop rather than strpbrk, an import (HACKING, "Imports").
    bool path = false;
    for (const char *p = name; *p != '\0'; ++p) {
        path = path || *p == '/' || *p == '\\' || *p == ':';
    }
    return name[0] == '\0' || name[0] == '.' || path || holds_control(name);
}
