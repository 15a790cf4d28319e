#include "os/os.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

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

} // namespace

void os_ignore_broken_pipe() { (void)std::signal(SIGPIPE, SIG_IGN); }

bool os_stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

bool os_set_stdin_binary() { return true; } // POSIX streams never translate.

std::FILE *os_create_temporary(char (&name)[kTemporaryNameSize]) {
    timespec now{};
    // Without a clock the pid alone seeds the name; a taken name is skipped.
    (void)std::timespec_get(&now, TIME_UTC);
    std::uint64_t seed = mix(static_cast<std::uint64_t>(getpid())) ^
                         static_cast<std::uint64_t>(now.tv_nsec) ^
                         (static_cast<std::uint64_t>(now.tv_sec) << 30U);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        make_temporary_name(name, seed + static_cast<std::uint64_t>(attempt));
        // O_EXCL refuses an existing name, a symbolic link included; 0666 lets
        // the umask decide the mode, as for any file the user creates.
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return nullptr;
        }
        if (fd <= STDERR_FILENO) {
            // A standard stream was closed at start and the file took its
            // number: move it, or report lines would land in the picture.
            int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            close(fd);
            if (moved < 0) {
                unlink(name);
                return nullptr;
            }
            fd = moved;
        }
        std::FILE *stream = fdopen(fd, "wb");
        if (stream == nullptr) {
            close(fd);
            unlink(name);
        }
        return stream;
    }
    return nullptr;
}

bool os_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }
