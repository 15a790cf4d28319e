// The name rules of a Windows build.
#include "picture/names.h"

bool is_refused(const char *name) { return is_refused_on_windows(name); }
