// Extraction of a DreamKey picture from a VMS file.
#ifndef VANTREL_PICTURE_EXTRACT_H
#define VANTREL_PICTURE_EXTRACT_H

#include <cstdio>

#include "picture/header.h"

/// Reads the VMS file on `input` (a binary stream at offset 0), reports on
/// standard error what it holds, and writes the picture, byte for byte, to the
/// file name stored with it in the current directory. The file appears whole
/// or not at all: an existing file of that name is replaced only once the
/// picture is safely written. Takes ownership of `input` and closes it.
/// Returns the exit status: 0 for a written picture or an input that is not a
/// picture, 1 for every failure.
int extract_picture(std::FILE *input);

#endif
