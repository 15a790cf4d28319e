// The system layer on Linux.
#include "os/os.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

void os_begin_run() {
    // Both signals would end the run at the first failed write, before it
    // could remove what it made or keep the picture it was writing.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

bool os_stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

// Linux gives the arguments as bytes: there is nothing else they were.
std::FILE *os_open_input(const char *path, const wchar_t * /*as_given*/) {
    return std::fopen(path, "rb");
}

bool os_set_stdin_binary() { return true; } // POSIX streams never translate.

void os_note_input(std::FILE * /*input*/) {} // Linux carries nothing from the input.

bool os_carry_mark(void * /*new_file*/, const wchar_t * /*path*/) { return true; }

bool os_widen(const char * /*text*/, wchar_t * /*wide*/, int /*room*/) { return false; }

std::uint64_t os_random_bits() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // A kernel older than getrandom, or a pool not yet ready early at boot:
    // the clock and the process number differ from run to run even where
    // the system places the stack and the code at the same addresses every
    // time; and a name that is taken all the same is skipped.
    // Both through syscall: no import (HACKING, "Imports").
    timespec now{};
    (void)syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    const auto process = static_cast<std::uint64_t>(syscall(SYS_getpid));
    int here = 0;
    return static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 30U) ^ (process << 44U) ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)) ^
           (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&os_random_bits)) << 20U);
}

namespace {

// The kernel's signal set: 64 bits on every processor the tool is built for.
using KernelSignals = std::uint64_t;
// The mask before the signals were held, while they are.
KernelSignals saved_signals = 0;
bool holding_signals = false;

} // namespace

// Every signal is asked of the kernel directly, with all 64 bits set: the C
// library's sigprocmask quietly leaves out the signals it keeps for itself
// (32 and 33 in glibc, 32 to 34 in musl), and those end a process too. Only
// SIGKILL and SIGSTOP cannot be held.
void os_hold_interruptions() {
    const KernelSignals all = ~KernelSignals{0};
    (void)syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &saved_signals, sizeof all);
    holding_signals = true;
}

void os_release_interruptions() {
    if (holding_signals) {
        holding_signals = false;
        (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved_signals, nullptr,
                      sizeof saved_signals);
    }
}
