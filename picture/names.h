// Which stored names the tool will create. The rules of every system, and
// Windows' besides, are built everywhere, so that the tests reach both on
// any host; is_refused is the rules of the system a build is for, one file
// per system, so a Linux tool carries no Windows tables.
#ifndef VANTREL_PICTURE_NAMES_H
#define VANTREL_PICTURE_NAMES_H

#include <cstddef>

/// True when the stored `name` is not created on any system, because it
/// would not be one plain, visible file in the current directory: an empty
/// name; a name that starts with '.' (a hidden file, such as a shell's
/// start-up file; "." and ".." too); a name that holds '/', '\\' or ':' (a
/// path, a drive or a stream); or because a later command would misread it:
/// a name that starts with '-', which a shell line that lists the folder
/// hands on as an option (`rm *` given "-rf"), and a name that holds a
/// control (holds_control in text/display.h), which would drive a terminal
/// or disguise itself when listed (`ls`, `echo *`, a file manager).
bool is_refused_everywhere(const char *name);

/// True when the stored `name` is not created here, by the rules of the
/// system this build is for: Linux's are those of every system.
bool is_refused(const char *name);

/// The Windows rules: those of every system, and besides, in any letter
/// case:
/// - a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to
///   LPT9, and COM or LPT with a superscript 1, 2 or 3, with or without an
///   extension, blanks before the extension aside;
/// - a name that ends in a dot or a blank, which Windows drops;
/// - a name that is not UTF-8, which Windows would store as other characters;
/// - a name whose last extension makes Windows run or interpret the file
///   (kWindowsCodeTypes: .exe, .bat, .py, .docm, .iso and the others that
///   cmd, Explorer, the shell, Python, Office and Outlook's list treat as
///   code), and desktop.ini and autorun.inf, which Explorer reads just by
///   showing the folder or the drive.
bool is_refused_on_windows(const char *name);

/// The last extensions that Windows runs or interprets, upper case: the
/// Windows rules refuse each, and the Windows texts list them.
extern const char *const kWindowsCodeTypes[];
extern const std::size_t kWindowsCodeTypeCount;

#endif
