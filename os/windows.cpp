// The system layer on Windows. Every file call is the wide one, with names
// converted from UTF-8: only the wide calls take paths past 260 characters
// where long paths are enabled.

// rand_s, the system's random source, is declared only on request.
#define _CRT_RAND_S
#include "os/os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "os/console.h"
#include "os/temporary.h"

const NameRules kSystemNameRules = NameRules::kWindows;
const bool kSlashQuestionAsksForHelp = true;

namespace {

// The console's output code page before the run, or 0 when standard error
// is no console or needed no switch.
UINT console_code_page = 0;

// True while a temporary file of the run exists; the console handler runs
// on a thread of its own and reads it.
std::atomic<bool> temporary_exists{false};

void restore_console() {
    if (console_code_page != 0) {
        (void)SetConsoleOutputCP(console_code_page);
    }
}

ConsoleEvent event_of(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return ConsoleEvent::kCtrlC;
    case CTRL_BREAK_EVENT:
        return ConsoleEvent::kCtrlBreak;
    case CTRL_CLOSE_EVENT:
        return ConsoleEvent::kClose;
    case CTRL_LOGOFF_EVENT:
        return ConsoleEvent::kLogoff;
    case CTRL_SHUTDOWN_EVENT:
        return ConsoleEvent::kShutdown;
    default:
        return ConsoleEvent::kOther;
    }
}

// Called on a thread of its own for each console event. Returning FALSE
// lets the system end the process, without its exit handlers: the code
// page goes back first.
BOOL WINAPI on_console_event(DWORD event) {
    switch (console_answer(event_of(event), temporary_exists.load())) {
    case ConsoleAnswer::kIgnore:
        return TRUE;
    case ConsoleAnswer::kWaitThenEnd:
        for (unsigned waited = 0; temporary_exists.load() && waited < kConsoleWaitMilliseconds;
             waited += 10) {
            Sleep(10);
        }
        break;
    case ConsoleAnswer::kEnd:
        break;
    }
    restore_console();
    return FALSE;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Room for any path Windows takes, in UTF-16 units.
constexpr int kWidePathRoom = 32768;

// `text` (UTF-8) as UTF-16 in `wide`; false when it does not convert.
bool widen(const char *text, wchar_t *wide, int room) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, room) > 0;
}

} // namespace

// Windows has no signal for a failed write: the write just fails. The
// console shows what it is sent in its own code page, so it is switched to
// UTF-8 for the run; redirected, the bytes go out unchanged. The console
// handler is there for every run: it keeps console events from leaving a
// temporary behind.
void os_begin_run() {
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
    if (!is_console(STD_ERROR_HANDLE)) {
        return;
    }
    const UINT previous = GetConsoleOutputCP();
    if (previous == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) {
        return;
    }
    console_code_page = previous;
    (void)std::atexit(restore_console);
}

// _isatty is true for any character device, the NUL device too; only a
// console answers GetConsoleMode.
bool os_stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }

std::FILE *os_open_input(const char *path) {
    // One buffer for the process: the path is converted once.
    static wchar_t wide[kWidePathRoom];
    return widen(path, wide, kWidePathRoom) ? _wfopen(wide, L"rb") : nullptr;
}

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

Publish os_publish(const char *name, const unsigned char *data, std::size_t length) {
    // Windows has no unnamed files that can be given a name later.
    return os_publish_named(name, data, length);
}

namespace {

// A stored name is at most 47 bytes, so at most 47 UTF-16 units; the
// temporary names are shorter.
constexpr int kWideNameRoom = 64;

// What stands under the name before the picture is put there.
struct Old {
    bool exists;
    DWORD attributes;
};

// False when the name cannot take the picture: a directory stands there, or
// Windows resolves the name to a file whose own name differs from it other
// than in letter case (an 8.3 short name such as AVERYL~1.JPE, which would
// replace averylongfilename.jpeg).
bool look_at(const wchar_t *name, Old &old) {
    old.attributes = GetFileAttributesW(name);
    old.exists = old.attributes != INVALID_FILE_ATTRIBUTES;
    if (!old.exists) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    if ((old.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    (void)FindClose(search);
    return CompareStringOrdinal(found.cFileName, -1, name, -1, TRUE) == CSTR_EQUAL;
}

bool write_all(HANDLE file, const unsigned char *data, std::size_t length) {
    while (length > 0) {
        const DWORD chunk = length > 0x40000000U ? 0x40000000U : static_cast<DWORD>(length);
        DWORD wrote = 0;
        if (WriteFile(file, data, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        data += wrote;
        length -= wrote;
    }
    return true;
}

// The attributes that a replacement carries over: all but read-only (a
// read-only file is refused by Windows in any case) and hidden, and only
// those that can be set on a file.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_TEMPORARY;

// Gives the temporary what the picture in place must have. A replacement
// keeps who may read the old file (its access list, DACL) and its
// attributes; a new name gets the attributes any new file gets. Either
// way the hidden bit goes before the temporary takes the name, since a move
// keeps attributes.
bool dress(const wchar_t *temporary, const wchar_t *name, const Old &old) {
    if (old.exists) {
        DWORD size = 0;
        (void)GetFileSecurityW(name, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
        if (size == 0) {
            return false;
        }
        auto *descriptor = static_cast<SECURITY_DESCRIPTOR *>(std::malloc(size));
        const bool carried =
            descriptor != nullptr &&
            GetFileSecurityW(name, DACL_SECURITY_INFORMATION, descriptor, size, &size) != 0 &&
            SetFileSecurityW(temporary, DACL_SECURITY_INFORMATION, descriptor) != 0;
        std::free(descriptor);
        if (!carried) {
            return false;
        }
    }
    const DWORD now = GetFileAttributesW(temporary);
    if (now == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    DWORD wanted = old.exists ? old.attributes & kCarriedAttributes
                              : now & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    wanted = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(temporary, wanted) != 0;
}

} // namespace

Publish os_publish_named(const char *name, const unsigned char *data, std::size_t length) {
    wchar_t wide_name[kWideNameRoom];
    Old old{};
    if (!widen(name, wide_name, kWideNameRoom) || !look_at(wide_name, old)) {
        return Publish::kCannotCreate;
    }
    // From here until the temporary is gone or has the name, the console
    // handler ignores Ctrl+C and Ctrl+Break and holds a closing window.
    temporary_exists.store(true);
    char temporary[kTemporaryNameSize];
    wchar_t wide_temporary[kWideNameRoom];
    HANDLE file = INVALID_HANDLE_VALUE;
    const bool made = claim_temporary_name(os_random_bits(), temporary, [&](const char *candidate) {
        if (!widen(candidate, wide_temporary, kWideNameRoom)) {
            return Claim::kFailed;
        }
        // CREATE_NEW makes the file or fails; hidden from the start, since a
        // leading dot hides nothing on Windows.
        file = CreateFileW(wide_temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return Claim::kMade;
        }
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Claim::kTaken
                                                                           : Claim::kFailed;
    });
    Publish result = Publish::kDone;
    if (!made) {
        result = Publish::kCannotCreate;
    } else {
        // What replaces a file is on the disk before the old one goes.
        const bool filled =
            write_all(file, data, length) && (!old.exists || FlushFileBuffers(file) != 0);
        if (CloseHandle(file) == 0 || !filled || !dress(wide_temporary, wide_name, old)) {
            result = Publish::kCannotWrite;
        } else if (MoveFileExW(wide_temporary, wide_name, MOVEFILE_REPLACE_EXISTING) == 0) {
            // The move replaces a file in one step and refuses a directory
            // or a read-only file.
            result = Publish::kCannotCreate;
        }
        if (result != Publish::kDone) {
            (void)DeleteFileW(wide_temporary);
        }
    }
    temporary_exists.store(false);
    return result;
}
