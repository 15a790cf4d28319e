// Runs the built tool as a separate process, as a user would, with the
// standard streams, limits and user that a case asks for.
#ifndef VANTREL_TESTS_RUNNER_H
#define VANTREL_TESTS_RUNNER_H

#include <functional>
#include <string>
#include <vector>

namespace test {

enum class Input { kNone, kFile, kPipe, kTerminal };
enum class Errors {
    kCaptured,
    kFullDevice,
    kClosed,
    kReaderGone,
    kAtLimit, // appended to a log already as large as the file-size limit allows
};

struct Invocation {
    std::vector<std::string> args; // after the invocation name
    Input input = Input::kNone;
    std::string stdin_bytes;
    Errors errors = Errors::kCaptured;
    // Bytes, with SIGXFSZ at its default as a shell leaves it; negative: none.
    long file_size_limit = -1;
    long data_limit = -1;      // bytes of heap; negative: none
    bool unprivileged = false; // as nobody when the tests run as root
    // Argument zero, when it is to be other than "vantrel"; not with a wrapper.
    std::string program;
    // A program and its arguments to run the tool under for this call alone
    // (strace, say), in place of VANTREL_WRAPPER.
    std::vector<std::string> under;
};

struct Result {
    int status = -1; // the exit status, or 128 plus the signal that ended it
    std::string err;
    std::string out;
    std::string wrapper_log;
};

// Runs the tool in `dir` and waits for it. Its standard error comes back with
// the invocation name written as "vantrel" and each line ending as "\n",
// whatever the wrapper or the target system make of them.
Result run(const std::string &dir, const Invocation &call);

// For another thread while run() is under way: stops the run, waits until
// it stands still, does `act` and lets the run go on. False, with nothing
// done, when there was no run or it ended first.
bool with_run_held(const std::function<void()> &act);

// The full path of `name` on PATH (or `name` itself, where it holds a
// slash and may be run), or "" when there is none.
std::string find_program(const std::string &name);

// Runs a program found on PATH with `args`, its output thrown away; its exit
// status, or -1 when it could not run or was killed.
int run_program(const std::string &name, const std::vector<std::string> &args);

// Runs the tool under its wrapper with `args`, in a process of its own
// beside any run, its output thrown away: what with_run_held's `act` may
// start. Its exit status, or -1 when it could not run or was killed.
int run_beside(const std::vector<std::string> &args);

// A folder under TMPDIR (or /tmp, when others cannot reach TMPDIR) that any
// user may enter and write in, as an unprivileged run needs.
const std::string &shared_folder();

// The tool under test, copied where anyone may read and run it.
const std::string &tool_copy();

// True when a pseudo-terminal can be had: /dev/pts is mounted.
bool have_terminal();

// VANTREL_WRAPPER names a program to run the tool under (valgrind, wine).
bool wrapped();
// True when these tests are built with AddressSanitizer.
bool sanitized();
// VANTREL_TARGET=windows: the tool under test follows Windows' rules.
bool windows();
// True when the tool under test is linked statically against glibc, as the
// static build is: an ELF file with no program interpreter that carries
// glibc's ABI note (musl's start files carry none). Read from the file, so
// it is known before any run.
bool glibc_static();

} // namespace test

#endif
