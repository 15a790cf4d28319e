// The hidden names under which a picture waits before it takes its stored
// name, and the search for one that is free.
#ifndef VANTREL_PLACE_TEMPORARY_H
#define VANTREL_PLACE_TEMPORARY_H

#include <cstddef>
#include <cstdint>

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
