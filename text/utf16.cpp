/*
 * Converts in one pass: each step takes one unit or a surrogate pair, encodes it into a scratch
 * array and copies it out only if it fits whole, so the output never ends inside a character. The
 * helpers keep no state; encode relies on its caller to pass no surrogate and nothing above
 * 0x10FFFF.
 */
#include "text/utf16.h"

namespace {

constexpr std::uint32_t kHighFirst = 0xD800;
constexpr std::uint32_t kLowFirst = 0xDC00;
constexpr std::uint32_t kLowLast = 0xDFFF;

bool is_high(std::uint32_t unit) { return unit >= kHighFirst && unit < kLowFirst; }
bool is_low(std::uint32_t unit) { return unit >= kLowFirst && unit <= kLowLast; }

// The UTF-8 bytes of `code` in `bytes`; returns their count.
std::size_t encode(std::uint32_t code, unsigned char (&bytes)[4]) {
    if (code < 0x80U) {
        bytes[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800U) {
        bytes[0] = static_cast<unsigned char>(0xC0U | (code >> 6U));
        bytes[1] = static_cast<unsigned char>(0x80U | (code & 0x3FU));
        return 2;
    }
    if (code < 0x10000U) {
        bytes[0] = static_cast<unsigned char>(0xE0U | (code >> 12U));
        bytes[1] = static_cast<unsigned char>(0x80U | ((code >> 6U) & 0x3FU));
        bytes[2] = static_cast<unsigned char>(0x80U | (code & 0x3FU));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0U | (code >> 18U));
    bytes[1] = static_cast<unsigned char>(0x80U | ((code >> 12U) & 0x3FU));
    bytes[2] = static_cast<unsigned char>(0x80U | ((code >> 6U) & 0x3FU));
    bytes[3] = static_cast<unsigned char>(0x80U | (code & 0x3FU));
    return 4;
}

} // namespace

std::size_t utf16_to_utf8(const std::uint16_t *from, char *to, std::size_t room) {
    if (room == 0) {
        return 0;
    }
    std::size_t at = 0;
    for (const std::uint16_t *unit = from; *unit != 0; ++unit) {
        std::uint32_t code = *unit;
        // Reading unit[1] is in bounds: this unit is not 0, so at least the terminator follows,
        // and 0 is no low surrogate.
        if (is_high(code) && is_low(unit[1])) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000U + ((code - kHighFirst) << 10U) + (unit[1] - kLowFirst);
            ++unit;
        } else if (is_high(code) || is_low(code)) {
            code = '?'; // half of a pair, alone: no character at all
        }
        unsigned char bytes[4];
        const std::size_t count = encode(code, bytes);
        // Equality stops too, keeping a byte for the terminator: with room 4, three bytes fit at 0
        // but not at 1.
        if (at + count >= room) {
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            to[at++] = static_cast<char>(bytes[i]);
        }
    }
    to[at] = '\0';
    return at;
}
