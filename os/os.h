// The few operating-system services the tool needs beyond standard C++: all
// of them live behind these functions, so that the rest of the code is
// portable as it stands.
#ifndef VANTREL_OS_OS_H
#define VANTREL_OS_OS_H

#include <cstddef>
#include <cstdio>

/// Keeps a reader that has gone away on standard error from ending the
/// process: a failed report line must not stop the extraction.
void os_ignore_broken_pipe();

/// True when standard input is a terminal, that is, a person would have to
/// type the picture.
bool os_stdin_is_terminal();

/// Puts standard input into binary mode, where the system translates line
/// endings; false if that failed.
bool os_set_stdin_binary();

/// The room a temporary name needs, its terminator included.
constexpr std::size_t kTemporaryNameSize = 32;

/// Creates a new, empty file under a hidden name that no file in the current
/// directory had, opened for binary writing, with the permissions an ordinary
/// create gives. Writes its name to `name`. Returns null if no such file could
/// be made.
std::FILE *os_create_temporary(char (&name)[kTemporaryNameSize]);

/// Gives the file `from` the name `to` in one step, replacing whatever file or
/// symbolic link was there (a link is replaced, never followed). False if the
/// system refused; `from` is then unchanged.
bool os_replace_file(const char *from, const char *to);

/// True where the system would not create an ordinary file under `name`
/// although it has no path in it: on Windows a device name (CON, NUL, COM1,
/// with or without an extension) or a name ending in a dot or a blank, which
/// Windows drops. Always false elsewhere.
bool os_name_is_reserved(const char *name);

/// The Windows rule of os_name_is_reserved, on any system.
bool is_windows_reserved_name(const char *name);

#endif
