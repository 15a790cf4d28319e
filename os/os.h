// The operating-system services the tool needs beyond standard C++. Each
// platform has one source file behind these declarations (os_linux.cpp,
// os_windows.cpp), chosen by the build.
#ifndef VANTREL_OS_OS_H
#define VANTREL_OS_OS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

/// Opens the file at `path` (UTF-8) for binary reading, or returns null.
/// `as_given`, where not null, is the same argument as Windows gave it
/// (UTF-16), opened as it stands: any name Windows holds, unpaired halves
/// included, not a name converted back. On Windows through the wide call,
/// which alone takes paths past 260 characters where long paths are enabled.
std::FILE *os_open_input(const char *path, const wchar_t *as_given);

/// Puts standard input into binary mode, where the system translates line
/// endings; false if that failed.
bool os_set_stdin_binary();

/// Notes what the run reads, a named file or standard input, for what the
/// system carries from it to the picture (on Windows, the Mark of the Web of
/// the file behind it).
void os_note_input(std::FILE *input);

/// Gives the new file, open as `new_file` (a HANDLE) under `path`, the
/// mark of where the input came from (on Windows, the Mark of the Web: the
/// input's Zone.Identifier stream, read, judged by mark_given and written
/// as the new file's). False when no mark could be written where one is
/// due. Standard input from a pipe or a console, and every input on Linux,
/// has none: true, nothing written.
bool os_carry_mark(void *new_file, const wchar_t *path);

/// `text` (UTF-8) as UTF-16 in `wide`, `room` units with the terminator;
/// false when it does not convert or fit. Windows alone asks: Linux names
/// files by their bytes.
bool os_widen(const char *text, wchar_t *wide, int room);

/// 64 bits from the system's random source; where it has none, bits that
/// still differ from run to run (the clock, the process number, where the
/// system placed the program).
std::uint64_t os_random_bits();

/// Holds back what could end the run, from the moment a hidden name is about
/// to exist until it is gone or has the stored name: every signal that can
/// be held (Linux), or Ctrl+C, Ctrl+Break and a closing console, which the
/// console handler then waits on (Windows). Where the handler has decided to
/// end the run already, it does not return: the system ends the process.
void os_hold_interruptions();

/// Lets them through again where they were held: one that came meanwhile
/// ends the run now.
void os_release_interruptions();

#endif
