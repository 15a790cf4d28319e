// The name rules of a Linux build: Linux takes any byte in a name but the
// ones every system refuses.
#include "picture/names.h"

bool is_refused(const char *name) { return is_refused_everywhere(name); }
