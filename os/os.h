// The operating-system services the tool needs beyond standard C++. Each
// platform has one source file behind these declarations (linux.cpp,
// windows.cpp), chosen by the build; the plain code they share is in
// display.h, names.h, temporary.h and console.h.
#ifndef VANTREL_OS_OS_H
#define VANTREL_OS_OS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "os/names.h"

/// Sets the process up for a run, first thing in main. A failed write must
/// not end the process (a reader gone from standard error, a file-size
/// limit reached by a report line or by the picture): the write then fails
/// and the run decides what that means. Where standard error is a console
/// that needs telling, it is told to show UTF-8, and put back as it was when
/// the process ends.
void os_begin_run();

/// True when standard input is a terminal or console, that is, a person
/// would have to type the picture; false for a file, a pipe or the null
/// device.
bool os_stdin_is_terminal();

/// Opens the file at `path` (UTF-8) for binary reading, or returns null. On
/// Windows through the wide call, which alone takes paths past 260
/// characters where long paths are enabled.
std::FILE *os_open_input(const char *path);

/// Puts standard input into binary mode, where the system translates line
/// endings; false if that failed.
bool os_set_stdin_binary();

/// 64 bits from the system's random source; where it has none, bits that
/// still differ from run to run (the clock, the process number, where the
/// system placed the program).
std::uint64_t os_random_bits();

/// How putting a file in place ended.
enum class Publish {
    kDone,         // the file is in place, whole
    kCannotCreate, // no file could be made or named; nothing changed
    kCannotWrite,  // the bytes could not be written or flushed; nothing changed
};

/// Puts `length` bytes of `data` into the current directory under `name` (a
/// plain name, no path), whole or not at all. An existing file or symbolic
/// link of that name is replaced in one step, and only once the new file is
/// complete and flushed to the disk. A replaced file grants no one more than
/// the old one did: a regular file of the user's own passes its permission
/// bits and its access list on; another user's passes only the bits it shares
/// with a new file's (0666 less the umask). A new name gets what any new file
/// gets. Whatever fails, and whatever signal arrives but a kill, the
/// directory then holds the old entry or the whole new file, and no
/// temporary file. Uses an unnamed file where the system offers one, else
/// os_publish_named.
Publish os_publish(const char *name, const unsigned char *data, std::size_t length);

/// os_publish by way of a hidden temporary file that is renamed into place:
/// the way every system offers, with the same outcome for everything but a
/// kill that cannot be caught.
Publish os_publish_named(const char *name, const unsigned char *data, std::size_t length);

/// The rules a stored name must pass on this system.
extern const NameRules kSystemNameRules;

/// True where "/?" as the first operand asks for the usage line, as Windows
/// programs answer it; no file can be named so there.
extern const bool kSlashQuestionAsksForHelp;

#endif
