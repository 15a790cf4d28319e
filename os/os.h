// The operating-system services the tool needs beyond standard C++. Each
// platform has one source file behind these declarations (linux.cpp,
// windows.cpp), chosen by the build.
#ifndef VANTREL_OS_OS_H
#define VANTREL_OS_OS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "place/place.h"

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

/// Notes what the run reads, a named file or standard input, for what the
/// system carries from it to the picture (on Windows, the Mark of the Web of
/// the file behind it).
void os_note_input(std::FILE *input);

/// 64 bits from the system's random source; where it has none, bits that
/// still differ from run to run (the clock, the process number, where the
/// system placed the program).
std::uint64_t os_random_bits();

/// The steps of putting a file in place, in the order place/place.cpp takes
/// them. Each system keeps what the steps share in a record of its own, one
/// for the process, since a run puts one file in place.
struct Placing;

/// Looks at what stands under `name`, once: whether something stands there,
/// and what a replacement may grant, judged from that one look. Null when
/// the name cannot take a file (a directory stands there, say).
Placing *os_look_at_name(const char *name);

/// Makes the new file, with no one's rights but the user's where it
/// replaces a file: unnamed, where the system can give such a file a name
/// later, or under a hidden name (always, with `named_only`). The way is
/// chosen here, before any byte is written. False when no file could be
/// made, or when the folder could not take the hidden name away again.
bool os_create_file(Placing &placing, bool named_only);

/// Gives the new file the rights it keeps: a replacement no more than the
/// old file granted, narrower where that cannot be told; a new name what
/// any new file gets. False when that failed and the file must not be used.
bool os_give_rights(Placing &placing);

/// Writes all `length` bytes of `data` to the new file.
bool os_write_file(const Placing &placing, const unsigned char *data, std::size_t length);

/// Flushes the bytes to the disk where the file replaces another, so that a
/// power cut leaves the old file or the whole new one.
bool os_flush_file(const Placing &placing);

/// Puts the new file in place under the name, in one step: over what stood
/// there when the tool looked, or, for a new name, only where nothing
/// stands there now.
Placed os_name_file(Placing &placing);

/// Releases whatever the steps left open or made: the new file goes where it
/// is not `in_place`, and every signal held meanwhile comes through.
void os_clean_up(Placing &placing, bool in_place);

/// True where "/?" as the first operand asks for the usage line, as Windows
/// programs answer it; no file can be named so there.
extern const bool kSlashQuestionAsksForHelp;

#endif
