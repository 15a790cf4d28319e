// The system layer on Windows.

// rand_s, the system's random source, is declared only on request.
#define _CRT_RAND_S
#include "os/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "os/temporary.h"

namespace {

// The console's output code page before the run, or 0 when standard error
// is no console.
UINT console_code_page = 0;

void restore_console() {
    if (console_code_page != 0) {
        (void)SetConsoleOutputCP(console_code_page);
    }
}

// Ctrl+C, Ctrl+Break or a closed window end the process without its exit
// handlers: the code page goes back first, then the system ends it.
BOOL WINAPI restore_on_interrupt(DWORD /*event*/) {
    restore_console();
    return FALSE;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

// Windows has no signal for a failed write: the write just fails. The
// console shows what it is sent in its own code page, so it is switched to
// UTF-8 for the run; redirected, the bytes go out unchanged.
void os_begin_run() {
    if (!is_console(STD_ERROR_HANDLE)) {
        return;
    }
    const UINT previous = GetConsoleOutputCP();
    if (previous == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) {
        return;
    }
    console_code_page = previous;
    (void)std::atexit(restore_console);
    (void)SetConsoleCtrlHandler(restore_on_interrupt, TRUE);
}

// _isatty is true for any character device, the NUL device too; only a
// console answers GetConsoleMode.
bool os_stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool os_set_stdin_binary() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }

std::uint64_t os_random_bits() {
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0) {
        return (static_cast<std::uint64_t>(high) << 32U) | low;
    }
    // rand_s has no reason to fail; should it, the clock and the process
    // number still differ from run to run.
    return (static_cast<std::uint64_t>(std::time(nullptr)) << 32U) ^
           static_cast<std::uint64_t>(GetTickCount64()) ^
           (static_cast<std::uint64_t>(_getpid()) << 44U);
}

const NameRules kSystemNameRules = NameRules::kWindows;

Publish os_publish(const char *name, const unsigned char *data, std::size_t length) {
    // Windows has no unnamed files that can be given a name later.
    return os_publish_named(name, data, length);
}

namespace {

bool write_all(int fd, const unsigned char *data, std::size_t length) {
    while (length > 0) {
        const unsigned int chunk =
            length > 0x40000000U ? 0x40000000U : static_cast<unsigned int>(length);
        const int wrote = _write(fd, data, chunk);
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

Publish os_publish_named(const char *name, const unsigned char *data, std::size_t length) {
    const DWORD attributes = GetFileAttributesA(name);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Publish::kCannotCreate;
    }
    // Ctrl+C and Ctrl+Break are ignored while the temporary exists, so that
    // the run either completes or removes it; they work again afterwards.
    (void)SetConsoleCtrlHandler(nullptr, TRUE);
    char temporary[kTemporaryNameSize];
    int fd = -1;
    const bool made = claim_temporary_name(os_random_bits(), temporary, [&](const char *candidate) {
        // _O_EXCL creates the file or fails; read and write leaves the
        // attributes to the folder, as for any file the user creates.
        if (_sopen_s(&fd, candidate, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE) == 0) {
            return Claim::kMade;
        }
        return errno == EEXIST ? Claim::kTaken : Claim::kFailed;
    });
    Publish result = Publish::kDone;
    if (!made) {
        result = Publish::kCannotCreate;
    } else {
        // What replaces a file is on the disk before the old one goes.
        const bool filled = write_all(fd, data, length) && (!exists || _commit(fd) == 0);
        if (_close(fd) != 0 || !filled) {
            result = Publish::kCannotWrite;
        } else if (MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING) == 0) {
            // rename() refuses an existing target on Windows; MoveFileEx
            // replaces it in one step, and still refuses a directory.
            result = Publish::kCannotCreate;
        }
        if (result != Publish::kDone) {
            (void)_unlink(temporary);
        }
    }
    (void)SetConsoleCtrlHandler(nullptr, FALSE);
    return result;
}
