// The entry on POSIX systems: the arguments are the bytes the system gives.
#include "cli/run.h"

// "/?" is a file name here.
const bool kSlashQuestionAsksForHelp = false;

int main(int argc, char *argv[]) { return run_vantrel(argc, argv, nullptr); }
