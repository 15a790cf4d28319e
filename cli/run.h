// The program's run, which each system's entry calls.
#ifndef VANTREL_CLI_RUN_H
#define VANTREL_CLI_RUN_H

/// Runs the tool on `argv` (UTF-8 where the system says anything of it) and
/// returns the exit status. `wide_argv`, where not null, is the command line
/// as Windows gave it, `argv` being its UTF-8 copy: a file named there is
/// opened under the wide name itself.
int run_vantrel(int argc, char *argv[], wchar_t *const *wide_argv);

/// True where "/?" as the first operand asks for the usage line, as Windows
/// programs answer it; no file can be named so there. Each system's entry
/// says which.
extern const bool kSlashQuestionAsksForHelp;

#endif
