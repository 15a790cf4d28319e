#include "tests/runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <functional>
#include <initializer_list>
#include <mutex>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace test {

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool windows() {
    const char *target = std::getenv("VANTREL_TARGET");
    return target != nullptr && std::strcmp(target, "windows") == 0;
}

namespace {

// VANTREL_WRAPPER runs the tool under another program (valgrind, say), which
// gets descriptor 9 for its log.
std::vector<std::string> wrapper() {
    std::vector<std::string> words;
    const char *text = std::getenv("VANTREL_WRAPPER");
    std::string word;
    for (const char *p = text != nullptr ? text : "";; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            word += *p;
        }
    }
    return words;
}

// The tool under test: this build's, or VANTREL_TOOL (a Windows build run
// under wine, say). VANTREL_TARGET=windows says which rules it follows.
std::string tool_source() {
    const char *tool = std::getenv("VANTREL_TOOL");
    return tool != nullptr && *tool != '\0' ? tool : VANTREL_BINARY;
}

// True when every folder on `path` lets others through, as an unprivileged
// run needs to reach a folder below it.
bool others_can_reach(const std::string &path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        struct stat st {};
        if (stat(path.substr(0, end).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

// TMPDIR where others can reach it, else the system's own /tmp, which
// they always can.
std::string reachable_base() {
    const std::string base = temporary_base();
    return others_can_reach(base) ? base : "/tmp";
}

// A copy of the tool in a folder of its own that anyone may read, so that an
// unprivileged user can run it wherever the build lies, and beside it a
// folder that anyone may write in, for what an unprivileged run makes.
struct ToolFolder {
    std::string path;
    std::string tool;
    std::string shared;
    ToolFolder() : path(make_unique(reachable_base() + "/vantrel-bin-XXXXXX")) {
        if (path.empty()) {
            return;
        }
        chmod(path.c_str(), 0755);
        const std::string source = tool_source();
        tool = path + "/" + source.substr(source.find_last_of('/') + 1);
        test::write_file(tool, test::read_file(source));
        chmod(tool.c_str(), 0755);
        shared = path + "/shared";
        mkdir(shared.c_str(), 0700);
        chmod(shared.c_str(), 01777);
    }
    ~ToolFolder() {
        unlink(tool.c_str());
        rmdir(shared.c_str());
        rmdir(path.c_str());
    }
    ToolFolder(const ToolFolder &) = delete;
    ToolFolder &operator=(const ToolFolder &) = delete;
};

const ToolFolder &tool_folder() {
    static const ToolFolder folder;
    return folder;
}

constexpr uid_t kNobody = 65534;

void become_unprivileged() {
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(125);
        }
    }
}

std::string temporary_file(const std::string &bytes) {
    std::string name = make_unique(temporary_base() + "/vantrel-io-XXXXXX", true);
    test::write_file(name, bytes);
    return name;
}

// Closes every descriptor from `lowest` on.
void close_from(int lowest) {
    if (syscall(SYS_close_range, lowest, ~0U, 0) == 0) {
        return;
    }
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = lowest; fd < (most > 0 ? most : 1024); ++fd) {
        close(static_cast<int>(fd));
    }
}

void into(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// A new pseudo-terminal: its leader, in `leader`, and the path of its
// follower, or "" where there is none (no /dev/pts).
std::string open_terminal(int &leader) {
    leader = posix_openpt(O_RDWR | O_NOCTTY);
    const char *name =
        leader >= 0 && grantpt(leader) == 0 && unlockpt(leader) == 0 ? ptsname(leader) : nullptr;
    return name != nullptr ? name : "";
}

// Everything a run needs, made before the fork, so that the child only
// rearranges descriptors and execs.
struct Prepared {
    std::string in_path;
    std::string out_path;
    std::string err_path;
    std::string log_path;
    std::string log_before; // what the standard error file held before the run
    std::vector<std::string> wrap;
    std::string tool;
    int pipe_ends[2] = {-1, -1};  // standard input as a pipe
    int error_pipe[2] = {-1, -1}; // standard error whose reader is gone
    int terminal = -1;
    std::string terminal_path;
};

Prepared prepare(const Invocation &call) {
    Prepared p;
    p.in_path = temporary_file(call.stdin_bytes);
    p.out_path = temporary_file("");
    // A log already at the limit: every line appended to it fails.
    if (call.errors == Errors::kAtLimit) {
        p.log_before = std::string(static_cast<std::size_t>(call.file_size_limit), 'L');
    }
    p.err_path = temporary_file(p.log_before);
    p.log_path = temporary_file("");
    p.wrap = call.under.empty() ? wrapper() : call.under;
    // The tool's copy is made here, in this process: in the child, a
    // file-size limit would already bind it.
    p.tool = tool_copy();
    if (call.input == Input::kPipe) {
        EXPECT_EQ(pipe(p.pipe_ends), 0);
    } else if (call.input == Input::kTerminal) {
        p.terminal_path = open_terminal(p.terminal);
        // Without /dev/pts the child gets no standard input, and the row fails.
        EXPECT_NE(p.terminal_path, "") << "no pseudo-terminal: is /dev/pts mounted?";
        if (p.terminal_path.empty()) {
            p.terminal_path = "/nonexistent-terminal";
        }
    }
    if (call.errors == Errors::kReaderGone) {
        EXPECT_EQ(pipe(p.error_pipe), 0);
        close(p.error_pipe[0]);
    }
    return p;
}

// Feeds standard input through the pipe in small pieces, so that the reader
// sees short reads. Returns the writer's process, or -1.
pid_t feed_pipe(const Invocation &call, const Prepared &p) {
    if (call.input != Input::kPipe) {
        return -1;
    }
    const pid_t writer = fork();
    if (writer == 0) {
        close(p.pipe_ends[0]);
        const std::string &bytes = call.stdin_bytes;
        for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
            if (write(p.pipe_ends[1], bytes.data() + at, n) < 0) {
                _exit(1);
            }
        }
        _exit(0);
    }
    return writer;
}

// In the child: standard input as the call asks.
void take_input(const Invocation &call, const Prepared &p) {
    switch (call.input) {
    case Input::kNone:
        into(open("/dev/null", O_RDONLY), 0);
        break;
    case Input::kFile:
        into(open(p.in_path.c_str(), O_RDONLY), 0);
        break;
    case Input::kPipe:
        close(p.pipe_ends[1]);
        into(p.pipe_ends[0], 0);
        break;
    case Input::kTerminal:
        into(open(p.terminal_path.c_str(), O_RDWR | O_NOCTTY), 0);
        break;
    }
}

// In the child: standard output captured, standard error as the call asks.
void take_output(const Invocation &call, const Prepared &p) {
    into(open(p.out_path.c_str(), O_WRONLY), 1);
    switch (call.errors) {
    case Errors::kCaptured:
        into(open(p.err_path.c_str(), O_WRONLY), 2);
        break;
    case Errors::kFullDevice:
        into(open("/dev/full", O_WRONLY), 2);
        break;
    case Errors::kClosed:
        close(2);
        break;
    case Errors::kReaderGone:
        into(p.error_pipe[1], 2);
        break;
    case Errors::kAtLimit:
        into(open(p.err_path.c_str(), O_WRONLY | O_APPEND), 2);
        break;
    }
}

// In the child: the tool must protect itself, so it starts as a shell would
// start it, with every signal at its default and none blocked. No core file
// either, as most shells set it, so that a signal that dumps one leaves the
// folder as the tool left it; and the limits the call asks for.
void as_a_shell_leaves_it(const Invocation &call) {
    for (int signal : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (call.file_size_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(call.file_size_limit),
                     static_cast<rlim_t>(call.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (call.data_limit >= 0) {
        rlimit limit{static_cast<rlim_t>(call.data_limit), static_cast<rlim_t>(call.data_limit)};
        setrlimit(RLIMIT_DATA, &limit);
    }
}

// In the child: the folder, the standard streams, the signals and limits a
// shell would leave, the user; then the tool, or its wrapper.
[[noreturn]] void become_the_run(const std::string &dir, const Invocation &call, const Prepared &p,
                                 const ArgumentVector &argv) {
    if (chdir(dir.c_str()) != 0) {
        _exit(126);
    }
    take_input(call, p);
    take_output(call, p);
    // Only the three standard descriptors reach the run, whatever this
    // process inherited, so that the tool's own descriptors are the same
    // numbers everywhere; the environment's wrapper gets 9 for its log.
    close_from(3);
    if (call.under.empty() && !p.wrap.empty()) {
        into(open(p.log_path.c_str(), O_WRONLY), 9);
    }
    as_a_shell_leaves_it(call);
    if (call.unprivileged) {
        // Whatever a wrapper puts in TMPDIR, it must be able to write there.
        setenv("TMPDIR", tool_folder().shared.c_str(), 1);
        become_unprivileged();
    }
    // A wrapper may be named as a shell names it, found on PATH.
    if (p.wrap.empty()) {
        execv(p.tool.c_str(), argv.get());
    } else {
        execvp(p.wrap[0].c_str(), argv.get());
    }
    _exit(127);
}

// The run in progress, which with_run_held may stop; 0 between runs. The
// run is forgotten before it is reaped, so that its number is never
// another's.
std::mutex running_lock;
pid_t running = 0;

// Waits for the run and gathers what it left; removes what prepare made.
Result collect(pid_t child, pid_t writer, Prepared &p) {
    if (p.pipe_ends[0] >= 0) {
        close(p.pipe_ends[0]);
        close(p.pipe_ends[1]);
    }
    if (p.error_pipe[1] >= 0) {
        close(p.error_pipe[1]);
    }
    Result result;
    siginfo_t ended = {};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    {
        const std::lock_guard<std::mutex> forget(running_lock);
        running = 0;
    }
    int wstatus = 0;
    EXPECT_EQ(waitpid(child, &wstatus, 0), child);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (writer > 0) {
        waitpid(writer, &wstatus, 0);
    }
    if (p.terminal >= 0) {
        close(p.terminal);
    }
    result.out = test::read_file(p.out_path);
    result.err = test::read_file(p.err_path);
    result.err.erase(0, std::min(p.log_before.size(), result.err.size()));
    // Windows ends each line with its own line ending.
    for (std::size_t at = 0;
         windows() && (at = result.err.find("\r\n", at)) != std::string::npos;) {
        result.err.erase(at, 1);
    }
    result.wrapper_log = test::read_file(p.log_path);
    for (const std::string *path : {&p.log_path, &p.in_path, &p.out_path, &p.err_path}) {
        unlink(path->c_str());
    }
    return result;
}

// Runs the tool in `dir` and waits for it.
Result run_as_is(const std::string &dir, const Invocation &call) {
    Prepared p = prepare(call);
    // Run directly, the tool gets "vantrel" as its name; under a wrapper,
    // whatever the wrapper gives it, which invocation_name() finds out.
    std::vector<std::string> words = p.wrap;
    words.push_back(!p.wrap.empty()        ? p.tool
                    : call.program.empty() ? std::string("vantrel")
                                           : call.program);
    words.insert(words.end(), call.args.begin(), call.args.end());
    const ArgumentVector argv(words);
    const pid_t writer = feed_pipe(call, p);
    const pid_t child = fork();
    if (child == 0) {
        become_the_run(dir, call, p, argv);
    }
    {
        const std::lock_guard<std::mutex> remember(running_lock);
        running = child;
    }
    return collect(child, writer, p);
}

// The name the tool is given as argument zero, learnt from its usage line.
const std::string &invocation_name() {
    static const std::string name = [] {
        test::Scratch scratch;
        Invocation call;
        call.args = {"-h"};
        std::string err = run_as_is(scratch.path(), call).err;
        const std::string before = "Usage: ";
        const std::string after = " [-h] [vmsfile]\n";
        std::size_t start = err.find(before);
        std::size_t end = err.rfind(after);
        EXPECT_TRUE(start != std::string::npos && end != std::string::npos) << err;
        return start == std::string::npos || end == std::string::npos
                   ? std::string("vantrel")
                   : err.substr(start + before.size(), end - start - before.size());
    }();
    return name;
}

} // namespace

bool glibc_static() {
    const std::string elf = read_file(tool_copy());
    Elf64_Ehdr header{};
    if (elf.size() < sizeof header || elf.compare(0, SELFMAG, ELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64) {
        return false;
    }
    std::memcpy(&header, elf.data(), sizeof header);
    bool abi_note = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const std::size_t at = header.e_phoff + std::size_t{i} * sizeof segment;
        if (at + sizeof segment > elf.size()) {
            return false;
        }
        std::memcpy(&segment, elf.data() + at, sizeof segment);
        if (segment.p_type == PT_INTERP) {
            return false;
        }
        if (segment.p_type != PT_NOTE || segment.p_offset + segment.p_filesz > elf.size()) {
            continue;
        }
        // Each note: its sizes and type, its name and its description, each
        // padded to four bytes.
        for (std::size_t n = segment.p_offset;
             n + sizeof(Elf64_Nhdr) <= segment.p_offset + segment.p_filesz;) {
            Elf64_Nhdr note{};
            std::memcpy(&note, elf.data() + n, sizeof note);
            const std::size_t name = n + sizeof note;
            abi_note = abi_note || (note.n_type == NT_GNU_ABI_TAG && note.n_namesz == 4 &&
                                    elf.compare(name, 4, std::string("GNU\0", 4)) == 0);
            n = name + ((note.n_namesz + 3) & ~3U) + ((note.n_descsz + 3) & ~3U);
        }
    }
    return abi_note;
}

bool wrapped() { return !wrapper().empty(); }

bool have_terminal() {
    int terminal = -1;
    const std::string name = open_terminal(terminal);
    const int other = !name.empty() ? open(name.c_str(), O_RDWR | O_NOCTTY) : -1;
    if (other >= 0) {
        close(other);
    }
    if (terminal >= 0) {
        close(terminal);
    }
    return other >= 0;
}

std::string find_program(const std::string &name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : "";
    }
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

namespace {

// Runs `words` (the first a path) with its output thrown away; its exit
// status, or -1 when it could not run or was killed.
int run_words(const std::vector<std::string> &words) {
    const ArgumentVector argv(words);
    const pid_t child = fork();
    if (child == 0) {
        into(open("/dev/null", O_WRONLY), 1);
        into(open("/dev/null", O_WRONLY), 2);
        execv(words[0].c_str(), argv.get());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

int run_program(const std::string &name, const std::vector<std::string> &args) {
    const std::string path = find_program(name);
    if (path.empty()) {
        return -1;
    }
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    return run_words(words);
}

int run_beside(const std::vector<std::string> &args) {
    std::vector<std::string> words = wrapper();
    words.push_back(tool_source());
    words.insert(words.end(), args.begin(), args.end());
    return run_words(words);
}

const std::string &shared_folder() { return tool_folder().shared; }

const std::string &tool_copy() { return tool_folder().tool; }

bool with_run_held(const std::function<void()> &act) {
    const std::lock_guard<std::mutex> hold(running_lock);
    siginfo_t held = {};
    if (running <= 0 || kill(running, SIGSTOP) != 0 ||
        waitid(P_PID, static_cast<id_t>(running), &held, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        held.si_code != CLD_STOPPED) {
        return false;
    }
    act();
    kill(running, SIGCONT);
    return true;
}

Result run(const std::string &dir, const Invocation &call) {
    Result result = run_as_is(dir, call);
    const std::string &name = invocation_name();
    for (std::size_t at = 0;
         name != "vantrel" && (at = result.err.find(name, at)) != std::string::npos;) {
        result.err.replace(at, name.size(), "vantrel");
        at += 7;
    }
    return result;
}

} // namespace test
