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
#include <initializer_list>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include "os/windows_console.h"
#include "os/windows_mark.h"

namespace {

// The console's output code page before the run, or 0 when standard error
// is no console, needed no switch or could not be switched. The console
// handler reads it on a thread of its own (HandlerRoutine: threads must be
// synchronized with the handler's), so it is one atomic value, stored
// before the switch.
std::atomic<UINT> console_code_page{0};

// Whether the run holds its interruptions (a temporary of its exists), or
// is ending: the console handler runs on a thread of its own, and the two agree through this one
// value (os/windows_console.h).
std::atomic<int> hold_state{kNotHeld};

void restore_console() {
    const UINT previous = console_code_page.load();
    if (previous != 0) {
        (void)SetConsoleOutputCP(previous);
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

// How long Windows waits after `event` before it ends the process, from the
// user's own setting, read when the event comes, not at every start. RegGetValueW is advapi32's:
// nothing loads user32 or gdi32, which would keep a logoff or a shutdown from reaching the handler.
unsigned console_timeout_for(ConsoleEvent event) {
    const wchar_t *setting = console_timeout_setting(event);
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    const bool read =
        setting != nullptr && RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", setting,
                                           RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS;
    return console_timeout(read ? text : nullptr);
}

// Called on a thread of its own for each console event. Returning FALSE
// lets the system end the process, without its exit handlers: the code
// page goes back first.
BOOL WINAPI on_console_event(DWORD event) {
    unsigned limit = 0;
    for (unsigned waited = 0;;) {
        const bool held = hold_state.load() == kHeld;
        const ConsoleAnswer answer = console_answer(event_of(event), held);
        if (answer == ConsoleAnswer::kIgnore) {
            return TRUE;
        }
        // Once marked as ending, the run holds nothing more: its main thread
        // waits to be ended. A hold begun between the look and the mark
        // makes the handler decide again.
        if (answer == ConsoleAnswer::kEnd) {
            if (held || end_run_unless_held(hold_state)) {
                break;
            }
            continue;
        }
        // A closing window waits until the hold ends (the temporary is gone
        // or has its name), or until the time is up, well inside the user's own limit.
        if (waited == 0) {
            limit = console_wait_within(console_timeout_for(event_of(event)));
        }
        if (end_run_unless_held(hold_state) || waited >= limit) {
            break;
        }
        Sleep(10);
        waited += 10;
    }
    // Console functions may not work while a closing window, a logoff or a
    // shutdown is handled (SetConsoleCtrlHandler): the code page goes back
    // on Ctrl+C and Ctrl+Break alone.
    if (console_restores_code_page(event_of(event))) {
        restore_console();
    }
    return FALSE;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Room for any path Windows takes, in UTF-16 units.
constexpr int kWidePathRoom = 32768;

} // namespace

bool os_widen(const char *text, wchar_t *wide, int room) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, room) > 0;
}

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
    if (previous == CP_UTF8) {
        return;
    }
    // Stored first, so that an event at any moment puts back the right
    // code page or, once the switch has failed, none.
    console_code_page.store(previous);
    if (SetConsoleOutputCP(CP_UTF8) == 0) {
        console_code_page.store(0);
        return;
    }
    (void)std::atexit(restore_console);
}

// _isatty is true for any character device, the NUL device too; only a
// console answers GetConsoleMode.
bool os_stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }

std::FILE *os_open_input(const char *path, const wchar_t *as_given) {
    if (as_given != nullptr) {
        return _wfopen(as_given, L"rb");
    }
    // One buffer for the process: the path is converted once.
    static wchar_t wide[kWidePathRoom];
    if (!os_widen(path, wide, kWidePathRoom)) {
        return nullptr;
    }
    return _wfopen(wide, L"rb");
}

namespace {

// The input's full path, as its handle tells it, for the mark of the
// download it may carry; empty for a pipe or a console, and for a file on
// a disk whose path cannot be had.
wchar_t input_path[kWidePathRoom];
// Whether the input is a file on a disk, and whether its file system keeps
// streams, asked through its own handle.
bool input_on_disk = false;
Streams input_streams = Streams::kUnknown;

// Whether the file system under `file` keeps named streams.
Streams streams_of(HANDLE file) {
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ==
        0) {
        return Streams::kUnknown;
    }
    return (flags & FILE_NAMED_STREAMS) != 0 ? Streams::kKept : Streams::kNone;
}

} // namespace

// The path comes from the open input itself, so that standard input
// redirected from a file has one, and so does a name of one letter, which
// as it was typed ("v:Zone.Identifier") would name a drive. The normalized
// path is built by asking for each folder in turn, which fails where the
// user may not read one of them (GetFinalPathNameByHandleW): the path as
// it was opened comes next, and a volume without a drive letter is named
// by its GUID last.
void os_note_input(std::FILE *input) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return;
    }
    input_on_disk = true;
    input_streams = streams_of(handle);
    for (const DWORD flags :
         {DWORD{FILE_NAME_NORMALIZED | VOLUME_NAME_DOS}, DWORD{FILE_NAME_OPENED | VOLUME_NAME_DOS},
          DWORD{FILE_NAME_NORMALIZED | VOLUME_NAME_GUID}}) {
        const DWORD length = GetFinalPathNameByHandleW(handle, input_path, kWidePathRoom, flags);
        if (length > 0 && length < kWidePathRoom) {
            return;
        }
    }
    input_path[0] = L'\0';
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

namespace {

// Reads the input's mark into `mark`, at most `room` bytes, `size` of them:
// what was found. The stream is shared for reading, writing and deleting,
// so that a program that holds it open does not keep it from being read.
MarkFound read_input_mark(char *mark, std::size_t room, std::size_t &size) {
    if (!input_on_disk) {
        return MarkFound::kNoMark; // a pipe or a console
    }
    if (input_path[0] == L'\0') {
        return mark_without_path(input_streams);
    }
    static wchar_t from[kWidePathRoom + sizeof kMarkStream / sizeof kMarkStream[0]];
    if (!mark_path(input_path, from, sizeof from / sizeof from[0])) {
        return MarkFound::kUnreadable;
    }
    const HANDLE in =
        CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return MarkFound::kNoMark;
        }
        return keeps_no_streams(input_streams, error == ERROR_INVALID_NAME)
                   ? MarkFound::kNoStreams
                   : MarkFound::kUnreadable;
    }
    size = 0;
    bool read = true;
    for (DWORD got = 1; read && got > 0;) {
        read = size < room &&
               ReadFile(in, mark + size, static_cast<DWORD>(room - size), &got, nullptr) != 0;
        size += read ? got : 0;
    }
    (void)CloseHandle(in);
    // A mark that fills the room may go on: too long to carry whole.
    return read ? MarkFound::kMark : size >= room ? MarkFound::kTooLong : MarkFound::kUnreadable;
}

// The longest mark carried whole: a few lines of text, two addresses at the
// most. No page gives a limit; this one is the tool's own.
constexpr std::size_t kMarkRoom = 16384;

// Writes `size` bytes of `mark` as the mark of the file at `path`, a stream
// of its own: the file's handle, shared with no one, keeps the file itself
// from being renamed or swapped meanwhile. True where it was written, or
// where the folder, whose streams could not be asked, turns out to keep
// none.
bool write_mark(const wchar_t *path, Streams streams, const char *mark, DWORD size) {
    static wchar_t to[kWidePathRoom + sizeof kMarkStream / sizeof kMarkStream[0]];
    if (!mark_path(path, to, sizeof to / sizeof to[0])) {
        return false;
    }
    // CREATE_NEW: a fresh temporary has no stream, and CreateFileW fails
    // with ERROR_ACCESS_DENIED where CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL
    // meet an existing file that is hidden, as the temporary is.
    const HANDLE out =
        CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return keeps_no_streams(streams, GetLastError() == ERROR_INVALID_NAME);
    }
    DWORD wrote = 0;
    const bool written = WriteFile(out, mark, size, &wrote, nullptr) != 0 && wrote == size;
    return CloseHandle(out) != 0 && written;
}

} // namespace

// The input's Mark of the Web goes to the temporary before it takes the
// name, so that SmartScreen and Office still see where the picture came
// from; the name then puts it in place of any mark the old file had. An
// input without a mark, or from a pipe or a console, gives a picture
// without one, and so does a folder whose file system keeps no streams
// (FAT), as Explorer makes an extracted file. A mark that is there but
// cannot be read gives the picture the Internet zone's mark rather than
// none. False when no mark could be written where one is due: the picture
// would pass for a local, trusted file.
bool os_carry_mark(void *new_file, const wchar_t *path) {
    static char mark[kMarkRoom];
    std::size_t size = 0;
    const MarkFound found = read_input_mark(mark, kMarkRoom, size);
    const MarkGiven given = mark_given(found, mark, size);
    const Streams streams =
        given == MarkGiven::kNone ? Streams::kNone : streams_of(static_cast<HANDLE>(new_file));
    if (streams == Streams::kNone) {
        return true;
    }
    if (given == MarkGiven::kRestricted) {
        return write_mark(path, streams, kRestrictedMark, sizeof kRestrictedMark - 1);
    }
    return (given == MarkGiven::kSame &&
            write_mark(path, streams, mark, static_cast<DWORD>(size))) ||
           write_mark(path, streams, kInternetMark, sizeof kInternetMark - 1);
}

void os_hold_interruptions() {
    // From here until the temporary is gone or has the name, the console
    // handler ignores Ctrl+C and Ctrl+Break and holds a closing window. Once
    // it has decided to end the run, nothing is made: the run waits for the
    // end, whose status is the event's.
    if (!begin_hold(hold_state)) {
        for (;;) {
            Sleep(INFINITE);
        }
    }
}

void os_release_interruptions() { end_hold(hold_state); }
