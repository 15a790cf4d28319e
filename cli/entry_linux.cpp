// The entry on POSIX systems: the arguments are the bytes the system gives.
#include "cli/run.h"

int main(int argc, char *argv[]) { return run_vantrel(argc, argv, nullptr); }
