#include "text/display.h"

#include <cstddef>
#include <cstdint>

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The length of the well-formed UTF-8 character at `at`, or 0 when its
// first byte starts none; `code` gets its code point. Well-formed means the
// shortest encoding, no surrogate (U+D800 to U+DFFF) and nothing past
// U+10FFFF.
std::size_t character_length(const unsigned char *at, std::uint32_t &code) {
    const unsigned char lead = at[0];
    std::size_t length = 0;
    std::uint32_t least = 0; // the smallest code point that needs this length
    if (lead < 0x80U) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code = lead & 0x1FU;
        least = 0x80U;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code = lead & 0x0FU;
        least = 0x800U;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code = lead & 0x07U;
        least = 0x10000U;
    } else {
        return 0; // a continuation byte, an overlong lead (C0, C1) or past F4
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The terminator is no continuation byte, so this stops at the end.
        if (!is_continuation(at[i])) {
            return 0;
        }
        code = (code << 6U) | (at[i] & 0x3FU);
    }
    const bool well_formed =
        code >= least && code <= 0x10FFFFU && (code < 0xD800U || code > 0xDFFFU);
    return well_formed ? length : 0;
}

// Characters that change how the text around them reads rather than showing
// a glyph: the bidi controls can make "photo\u202Egnp.exe" read as
// "photoexe.png", and the separators can start what looks like a new line.
bool rearranges_text(std::uint32_t code) {
    return code == 0x061CU || code == 0x200EU || code == 0x200FU ||
           (code >= 0x202AU && code <= 0x202EU) || (code >= 0x2066U && code <= 0x2069U) ||
           code == 0x2028U || code == 0x2029U;
}

// A control of either set (C0 and DEL, C1), or a character that rearranges
// the text.
bool is_control(std::uint32_t code) {
    return code < 0x20U || (code >= 0x7FU && code <= 0x9FU) || rearranges_text(code);
}

// The length of the character at `at` when a terminal may print it as it
// is: well-formed and no control; else 0.
std::size_t printable_length(const unsigned char *at) {
    std::uint32_t code = 0;
    const std::size_t length = character_length(at, code);
    return length == 0 || is_control(code) ? 0 : length;
}

} // namespace

bool is_valid_utf8(const char *text) {
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    std::uint32_t code = 0;
    for (std::size_t at = 0; in[at] != '\0';) {
        const std::size_t length = character_length(in + at, code);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool holds_control(const char *text) {
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    std::uint32_t code = 0;
    for (std::size_t at = 0; in[at] != '\0';) {
        const std::size_t length = character_length(in + at, code);
        if (length != 0 && is_control(code)) {
            return true;
        }
        // A byte that is not UTF-8 (a name in an older encoding) is passed.
        at += length != 0 ? length : 1;
    }
    return false;
}

bool is_printable_ascii(int byte) { return byte >= 0x20 && byte < 0x7F; }

char *displayable(const char *from, char *to) {
    const auto *in = reinterpret_cast<const unsigned char *>(from);
    std::size_t at = 0;
    while (in[at] != '\0') {
        const std::size_t length = printable_length(in + at);
        if (length == 0) {
            to[at++] = '?';
            continue;
        }
        // Each byte is read before it is written, so `to` may be `from`.
        for (std::size_t i = 0; i < length; ++i, ++at) {
            to[at] = static_cast<char>(in[at]);
        }
    }
    to[at] = '\0';
    return to;
}
