#include "os/os.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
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
#if defined(_WIN32)
    const auto pid = static_cast<std::uint64_t>(_getpid());
#else
    const auto pid = static_cast<std::uint64_t>(getpid());
#endif
    // The process number, the time, and where the system placed the stack;
    // should two runs still choose alike, the taken name is skipped.
    int here = 0;
    return mix(pid) ^ mix(static_cast<std::uint64_t>(std::time(nullptr))) ^
           mix(static_cast<std::uint64_t>(std::clock())) ^
           mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)));
}

} // namespace

bool is_windows_reserved_name(const char *name) {
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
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
    auto same = [&](const char *device, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = name[i];
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            if (upper != device[i]) {
                return false;
            }
        }
        return true;
    };
    for (const char *device : kDevices) {
        if (base == 3 && same(device, 3)) {
            return true;
        }
    }
    for (const char *device : kNumbered) {
        if (base == 4 && same(device, 3) && name[3] >= '1' && name[3] <= '9') {
            return true;
        }
    }
    return false;
}

#if defined(_WIN32)

void os_ignore_broken_pipe() {} // Windows has no such signal: the write just fails.

bool os_stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

bool os_set_stdin_binary() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }

std::FILE *os_create_temporary(char (&name)[kTemporaryNameSize]) {
    std::uint64_t seed = random_seed();
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        make_temporary_name(name, seed + static_cast<std::uint64_t>(attempt));
        int fd = -1;
        // _O_EXCL creates the file or fails; read and write leaves the
        // attributes to the folder, as for any file the user creates.
        if (_sopen_s(&fd, name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE) == 0) {
            std::FILE *stream = _fdopen(fd, "wb");
            if (stream == nullptr) {
                _close(fd);
                (void)std::remove(name);
            }
            return stream;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// rename() refuses an existing target on Windows; MoveFileEx replaces it in
// one step, and still refuses a directory.
bool os_replace_file(const char *from, const char *to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool os_name_is_reserved(const char *name) { return is_windows_reserved_name(name); }

#else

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

bool os_name_is_reserved(const char * /*name*/) { return false; }

#endif
