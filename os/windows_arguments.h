// The command line as Windows gives it, wide, kept beside the UTF-8 copy
// that the scanner and the report read. Windows only.
#ifndef VANTREL_OS_WINDOWS_ARGUMENTS_H
#define VANTREL_OS_WINDOWS_ARGUMENTS_H

/// Keeps `argc` wide arguments and their UTF-8 copies, so that a file named
/// by one is opened under the wide name itself (any name Windows holds,
/// unpaired UTF-16 halves included), not under a name converted back.
void keep_wide_arguments(int argc, wchar_t *const *wide, char *const *narrow);

#endif
