// The VMS header block: where its fields lie and what they say.
#ifndef VANTREL_PICTURE_HEADER_H
#define VANTREL_PICTURE_HEADER_H

#include <cstddef>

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

// Room for the description as text: all of its bytes and a terminator.
using Description = char[kDescriptionSize + 1];

// What a header block that carries the signature says.
struct Header {
    std::size_t length;
    Description description;
    // The stored name: the description after its first blank, or "" when
    // it holds no blank. Points into `description`.
    const char *name;
};

/// Reads the header block `block` (kHeaderSize bytes) into `header`. False,
/// `header` untouched, when the block lacks the signature.
bool read_header(const unsigned char *block, Header &header);

/// The description's type, the text before its first blank (all of it when
/// there is none), copied into `type`. Returns `type`.
const char *header_type(const Header &header, Description &type);

#endif
