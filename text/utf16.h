// UTF-16, as a Windows command line arrives, turned into the UTF-8 that the
// scanner and the report read.
#ifndef VANTREL_TEXT_UTF16_H
#define VANTREL_TEXT_UTF16_H

#include <cstddef>
#include <cstdint>

/// Writes `from` (UTF-16 units up to a 0) to `to` as UTF-8 with a
/// terminator, each unpaired surrogate as '?', and returns the bytes written
/// without the terminator. At most `room` bytes are written, the terminator
/// included: a character that does not fit ends the text there. Three bytes
/// a unit, and one for the terminator, are always room enough.
std::size_t utf16_to_utf8(const std::uint16_t *from, char *to, std::size_t room);

#endif
