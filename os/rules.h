// Plain rules that the system layer and the report share. They touch no
// system, so every platform compiles them and the tests reach them on any
// host.
#ifndef VANTREL_OS_RULES_H
#define VANTREL_OS_RULES_H

#include <cstddef>
#include <cstdint>

/// The Windows name rule: true for a name that Windows would not create as an
/// ordinary file although it holds no path: a device (CON, PRN, AUX, NUL,
/// CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, and COM or LPT with a
/// superscript ¹, ² or ³, in any case, with or without an extension), or a
/// name ending in a dot or a blank, which Windows drops.
bool is_windows_reserved_name(const char *name);

/// True when `text` is well-formed UTF-8: no invalid, overlong, surrogate or
/// out-of-range sequence.
bool is_valid_utf8(const char *text);

/// The display rule for text from a header or a command line: copies `from`
/// to `to` (which may be `from` itself) with each valid, printable UTF-8
/// character unchanged and every other byte as '?': bytes below 0x20, 0x7F,
/// each byte of an encoded C1 control (U+0080 to U+009F), and each byte of an
/// invalid, overlong, surrogate or out-of-range sequence. The copy has as many
/// bytes as `from`, so `to` needs room for strlen(from) + 1. Returns `to`.
char *displayable(const char *from, char *to);

/// The room a temporary name needs, its terminator included.
constexpr std::size_t kTemporaryNameSize = 32;
/// How many names a run tries before it gives up on a temporary file.
constexpr int kTemporaryAttempts = 100;

/// Writes the hidden name that try `attempt` of a run whose random bits are
/// `seed` uses: ".vantrel-" and twelve letters and digits. Different seeds or
/// attempts give different names.
void temporary_name(std::uint64_t seed, int attempt, char (&name)[kTemporaryNameSize]);

/// What a try to take a temporary name found.
enum class Claim { kMade, kTaken, kFailed };

/// Tries the names of `seed` in turn until `claim` (called with each name)
/// makes a file under one of them: a taken name is skipped, any other failure
/// ends the search. Leaves the name that was made in `name`. False when no
/// file was made, also after kTemporaryAttempts taken names.
template <typename ClaimName>
bool claim_temporary_name(std::uint64_t seed, char (&name)[kTemporaryNameSize], ClaimName claim) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary_name(seed, attempt, name);
        const Claim got = claim(static_cast<const char *>(name));
        if (got != Claim::kTaken) {
            return got == Claim::kMade;
        }
    }
    return false;
}

#endif
