#include "os/rules.h"

#include <cstring>

namespace {

// The superscript digits one, two and three in UTF-8, which Windows takes
// for the digits of COM and LPT devices.
constexpr const char *kSuperscripts[] = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};

// True when the first `count` bytes of `name` spell `device` in any case.
bool spells(const char *name, std::size_t count, const char *device) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = name[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != device[i] || device[i] == '\0') {
            return false;
        }
    }
    return device[count] == '\0';
}

} // namespace

bool is_windows_reserved_name(const char *name) {
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    static const char *const kNumbered[] = {"COM", "LPT"};
    const std::size_t length = std::strlen(name);
    if (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) {
        return true;
    }
    // The device is the part before the first dot, blanks at its end aside,
    // in any case.
    std::size_t base = std::strcspn(name, ".");
    while (base > 0 && name[base - 1] == ' ') {
        --base;
    }
    // Plain loops: <algorithm> is more than the portable (musl) build's C
    // headers carry.
    bool device_name = false;
    for (const char *device : kDevices) {
        device_name = device_name || spells(name, base, device);
    }
    // COM or LPT, then one digit from 1 to 9 or one superscript digit.
    bool digit = base == 4 && name[3] >= '1' && name[3] <= '9';
    for (const char *superscript : kSuperscripts) {
        digit = digit || (base == 5 && name[3] == superscript[0] && name[4] == superscript[1]);
    }
    bool numbered = false;
    for (const char *device : kNumbered) {
        numbered = numbered || spells(name, 3, device);
    }
    return device_name || (digit && numbered);
}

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

// The length of the character at `at` when a terminal may print it as it
// is: well-formed, and no control of either set (C0 and DEL, C1); else 0.
std::size_t printable_length(const unsigned char *at) {
    std::uint32_t code = 0;
    const std::size_t length = character_length(at, code);
    const bool control = code < 0x20U || (code >= 0x7FU && code <= 0x9FU);
    return control ? 0 : length;
}

constexpr char kTemporaryPrefix[] = ".vantrel-";
constexpr int kTemporaryLetters = 12;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

static_assert(sizeof kTemporaryPrefix - 1 + kTemporaryLetters < kTemporaryNameSize,
              "temporary names must fit their buffer");

std::uint64_t mix(std::uint64_t x) {
    // splitmix64's finaliser: a one-to-one map that spreads every input bit
    // over the whole value, so neighbouring attempts get unrelated names.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31U);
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

void temporary_name(std::uint64_t seed, int attempt, char (&name)[kTemporaryNameSize]) {
    std::size_t at = 0;
    for (const char *p = kTemporaryPrefix; *p != '\0'; ++p) {
        name[at++] = *p;
    }
    // Twelve letters of 36 hold 62 bits of the mixed value.
    std::uint64_t bits = mix(seed ^ mix(static_cast<std::uint64_t>(attempt)));
    for (int i = 0; i < kTemporaryLetters; ++i) {
        name[at++] = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    name[at] = '\0';
}
