#include "picture/header.h"

#include <cstring>

namespace {

// The first blank of `text`, or its end: a loop over at most 48 bytes
// rather than strchr, an import (HACKING, "Imports").
const char *first_blank(const char *text) {
    while (*text != '\0' && *text != ' ') {
        ++text;
    }
    return text;
}

} // namespace

bool read_header(const unsigned char *block, Header &header) {
    if (std::memcmp(block, kSignature, kSignatureSize) != 0) {
        return false;
    }
    header.length =
        block[kLengthOffset] + 256U * static_cast<std::size_t>(block[kLengthOffset + 1]);
    std::memcpy(header.description, block + kDescriptionOffset, kDescriptionSize);
    header.description[kDescriptionSize] = '\0';
    const char *blank = first_blank(header.description);
    header.name = *blank == ' ' ? blank + 1 : "";
    return true;
}

const char *header_type(const Header &header, Description &type) {
    const char *end = first_blank(header.description);
    const auto size = static_cast<std::size_t>(end - header.description);
    std::memcpy(type, header.description, size);
    type[size] = '\0';
    return &type[0];
}
