// Extraction of a DreamKey picture from a VMS file.
#ifndef VANTREL_PICTURE_EXTRACT_H
#define VANTREL_PICTURE_EXTRACT_H

#include <cstddef>
#include <cstdio>

// The VMS header block is read as one block; the picture data follows it.
constexpr std::size_t kHeaderSize = 704;
constexpr char kSignature[] = "DK Picture";
constexpr std::size_t kSignatureSize = sizeof kSignature - 1;
// The picture length is an unsigned 16-bit number, stored low byte first.
constexpr std::size_t kLengthOffset = 652;
// The description is the MIME information, "type name", NUL-terminated
// unless it fills the whole field.
constexpr std::size_t kDescriptionOffset = 656;
constexpr std::size_t kDescriptionSize = 48;

static_assert(kDescriptionOffset + kDescriptionSize == kHeaderSize,
              "the description ends the header block");

/// Reads the VMS file on `input` (a binary stream at offset 0), reports on
/// standard error what it holds, and writes the picture, byte for byte, to the
/// file name stored with it in the current directory. The file appears whole
/// or not at all: an existing file of that name is replaced only once the
/// picture is safely written. Takes ownership of `input` and closes it.
/// Returns the exit status: 0 for a written picture or an input that is not a
/// picture, 1 for every failure.
int extract_picture(std::FILE *input);

#endif
