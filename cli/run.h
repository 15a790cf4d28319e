// The program's run, which each system's entry calls.
#ifndef VANTREL_CLI_RUN_H
#define VANTREL_CLI_RUN_H

/// Runs the tool on `argv` (UTF-8 where the system says anything of it) and
/// returns the exit status.
int run_vantrel(int argc, char *argv[]);

#endif
