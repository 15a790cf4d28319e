// The option scanner: getopt's calling contract, with its own state and
// stopping rule. It never reorders the argument vector and stops at the first
// argument that is not an option.
#ifndef VANTREL_CLI_OPTIONS_H
#define VANTREL_CLI_OPTIONS_H

/// What next_option returns for an option letter it does not know, for ':',
/// and for an option whose argument is missing.
constexpr int kBadOption = '?';
/// What next_option returns once the options have ended.
constexpr int kEndOfOptions = -1;

// The scanner's position lives at file scope for the whole process, so that
// the caller can read option_index after the scan and tests can set every
// field back to its starting value before a case. The program never resets it.

/// Index of the argument being examined. After a return of kEndOfOptions it is
/// the first operand, or not less than the argument count when there is none.
extern int option_index;
/// The next option character inside the current argument; after an option
/// that takes an argument has been returned, that argument's text. Null until
/// the first call.
extern const char *option_cursor;
/// When nonzero, the two diagnostics are written to standard error.
extern int option_errors;
/// The last option character examined, valid or not.
extern int option_char;
/// Set when the last option returned took an argument.
extern int argument_taken;
/// The program's name as the two diagnostics show it; null until set, and
/// then argument zero is shown as it is.
extern const char *option_shown_name;

/// Sets the scanner's state back to what a fresh process starts with. The
/// program never calls it; tests and fuzzers that scan many vectors do.
inline void reset_scanner() {
    option_index = 1;
    option_cursor = nullptr;
    option_errors = 1;
    option_char = 0;
    argument_taken = 0;
}

/// Returns the next option letter of argv (as a positive value), kBadOption,
/// or kEndOfOptions. In `options` a letter followed by ':' takes an argument,
/// read from option_cursor after the return. "--" ends the options and is
/// skipped; "-" alone and any argument not starting with '-' end them and stay
/// on option_index. Not to be called again after kEndOfOptions.
int next_option(int argc, char *const argv[], const char *options);

#endif
