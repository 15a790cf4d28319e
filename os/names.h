// Which stored names the tool will create. Plain code: every platform
// compiles it, and the tests reach both rule sets on any host.
#ifndef VANTREL_OS_NAMES_H
#define VANTREL_OS_NAMES_H

/// The rules of the system a name is created on.
enum class NameRules { kLinux, kWindows };

/// True when the stored `name` is not created, because it would not be one
/// plain, visible file in the current directory under exactly that name.
///
/// Refused under both rule sets: an empty name; a name that starts with '.'
/// (a hidden file, such as a shell's start-up file; "." and ".." too); a name
/// that holds '/', '\\' or ':' (a path, a drive or a stream).
///
/// Refused under Windows rules also, in any letter case:
/// - a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to
///   LPT9, and COM or LPT with a superscript 1, 2 or 3, with or without an
///   extension, blanks before the extension aside;
/// - a name that ends in a dot or a blank, which Windows drops;
/// - a name that is not UTF-8, which Windows would store as other characters;
/// - a name whose last extension makes Windows run or interpret the file
///   (.exe, .bat, .lnk, .url and the others that cmd, Explorer and the shell
///   act on), and desktop.ini, which Explorer reads just by showing the
///   folder.
bool is_refused_name(const char *name, NameRules rules);

#endif
