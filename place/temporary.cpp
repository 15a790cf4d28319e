#include "place/temporary.h"

namespace {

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
