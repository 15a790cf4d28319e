#include "os/os.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <csignal>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// A hidden name: a fixed prefix and twelve letters drawn from 64 bits (36^12
// is below 2^64), so two runs hardly ever choose the same name; a name that
// is taken all the same is skipped, since the file is created exclusively.
constexpr char kTemporaryPrefix[] = ".vantrel-";
constexpr int kTemporaryLetters = 12;
constexpr int kTemporaryAttempts = 100;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::uint64_t mix(std::uint64_t x) {
    // splitmix64's finaliser: spreads every input bit over the whole value.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27U)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31U);
}

void make_temporary_name(char (&name)[kTemporaryNameSize], std::uint64_t seed) {
    std::size_t at = 0;
    for (const char *p = kTemporaryPrefix; *p != '\0'; ++p) {
        name[at++] = *p;
    }
    std::uint64_t bits = mix(seed);
    for (int i = 0; i < kTemporaryLetters; ++i) {
        name[at++] = kLetters[bits % (sizeof kLetters - 1)];
        bits /= sizeof kLetters - 1;
    }
    name[at] = '\0';
}

static_assert(sizeof kTemporaryPrefix - 1 + kTemporaryLetters < kTemporaryNameSize,
              "temporary names must fit their buffer");

// Bits that differ from run to run. Linux hands every process 16 random bytes
// at start; elsewhere the process number and the clock must do.
std::uint64_t random_seed() {
#if defined(__linux__)
    // The system gives the bytes' address as a number; there is no other way in.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (const auto *bytes = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM))) {
        std::uint64_t seed = 0;
        for (int i = 0; i < 8; ++i) {
            seed = (seed << 8U) | bytes[i];
        }
        return seed;
    }
#endif
    timespec now{};
    // Without a clock the process number alone seeds the name; a taken name
    // is skipped all the same.
    (void)std::timespec_get(&now, TIME_UTC);
    return mix(static_cast<std::uint64_t>(getpid())) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 30U);
}

} // namespace

void os_ignore_broken_pipe() { (void)std::signal(SIGPIPE, SIG_IGN); }

bool os_stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

bool os_set_stdin_binary() { return true; } // POSIX streams never translate.

std::FILE *os_create_temporary(char (&name)[kTemporaryNameSize]) {
    std::uint64_t seed = random_seed();
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        make_temporary_name(name, seed + static_cast<std::uint64_t>(attempt));
        // "x" creates the file or fails, also where a symbolic link has the
        // name; the mode is 0666 less the umask, as for any file the user
        // creates. A standard stream closed at start may lend the file its
        // number: harmless, since nothing is reported while the file is open.
        std::FILE *stream = std::fopen(name, "wbx");
        if (stream != nullptr || errno != EEXIST) {
            return stream;
        }
    }
    return nullptr;
}

bool os_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }
