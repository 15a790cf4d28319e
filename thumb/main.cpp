/*
 * Passes the arguments to run_thumbnailer, whose result becomes the exit status.
 */
#include "thumb/thumbnailer.h"

int main(int argc, char **argv) { return run_thumbnailer(argc, argv); }
