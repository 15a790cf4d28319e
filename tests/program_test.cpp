// The tool as a user runs it: a real process in a scratch directory.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

using test::report;
using test::Tree;
using test::Vms;
using test::vms;

enum class Input { kNone, kFile, kPipe, kTerminal };
enum class Errors { kCaptured, kFullDevice, kClosed, kReaderGone };

struct Invocation {
    std::vector<std::string> args; // after the invocation name
    Input input = Input::kNone;
    std::string stdin_bytes;
    Errors errors = Errors::kCaptured;
    long file_size_limit = -1; // bytes, with SIGXFSZ ignored; negative: none
    long data_limit = -1;      // bytes of heap; negative: none
    bool unprivileged = false; // as nobody when the tests run as root
};

struct Result {
    int status = -1; // the exit status, or 128 plus the signal that ended it
    std::string err;
    std::string out;
    std::string wrapper_log;
};

// VANTREL_WRAPPER runs the tool under another program (valgrind, say), which
// gets descriptor 9 for its log.
std::vector<std::string> wrapper() {
    std::vector<std::string> words;
    const char *text = std::getenv("VANTREL_WRAPPER");
    std::string word;
    for (const char *p = text != nullptr ? text : ""; ; ++p) {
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

bool wrapped() { return !wrapper().empty(); }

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

// The tool under test: this build's, or VANTREL_TOOL (a Windows build run
// under wine, say). VANTREL_TARGET=windows says which rules it follows.
std::string tool_source() {
    const char *tool = std::getenv("VANTREL_TOOL");
    return tool != nullptr && *tool != '\0' ? tool : VANTREL_BINARY;
}

bool windows() {
    const char *target = std::getenv("VANTREL_TARGET");
    return target != nullptr && std::strcmp(target, "windows") == 0;
}

// A copy of the tool in a folder of its own that anyone may read, so that an
// unprivileged user can run it wherever the build lies.
struct ToolFolder {
    std::string path;
    std::string tool;
    ToolFolder() {
        char name[] = "/tmp/vantrel-bin-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        path = name;
        chmod(path.c_str(), 0755);
        const std::string source = tool_source();
        tool = path + "/" + source.substr(source.find_last_of('/') + 1);
        test::write_file(tool, test::read_file(source));
        chmod(tool.c_str(), 0755);
    }
    ~ToolFolder() {
        unlink(tool.c_str());
        rmdir(path.c_str());
    }
    ToolFolder(const ToolFolder &) = delete;
    ToolFolder &operator=(const ToolFolder &) = delete;
};

const std::string &tool_path() {
    static const ToolFolder folder;
    return folder.tool;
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
    char name[] = "/tmp/vantrel-io-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    test::write_file(name, bytes);
    return name;
}

void into(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// Runs the tool in `dir` and waits for it. Whatever the child needs is made
// before the fork, so that the child only rearranges descriptors and execs.
Result run_as_is(const std::string &dir, const Invocation &call) {
    std::string in_path = temporary_file(call.stdin_bytes);
    std::string out_path = temporary_file("");
    std::string err_path = temporary_file("");
    std::string log_path = temporary_file("");
    const std::vector<std::string> wrap = wrapper();
    const std::string &tool = tool_path();
    int pipe_ends[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    int terminal = -1;
    std::string terminal_path;
    if (call.input == Input::kPipe) {
        EXPECT_EQ(pipe(pipe_ends), 0);
    } else if (call.input == Input::kTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        grantpt(terminal);
        unlockpt(terminal);
        terminal_path = ptsname(terminal);
    }
    if (call.errors == Errors::kReaderGone) {
        EXPECT_EQ(pipe(error_pipe), 0);
        close(error_pipe[0]);
    }

    // Run directly, the tool gets "vantrel" as its name; under a wrapper,
    // whatever the wrapper gives it, which invocation_name() finds out.
    std::vector<std::string> words = wrap;
    words.push_back(wrap.empty() ? "vantrel" : tool);
    words.insert(words.end(), call.args.begin(), call.args.end());
    std::vector<char *> argv;
    for (auto &w : words) {
        // A plain loop reads more easily here than std::transform.
        // cppcheck-suppress useStlAlgorithm
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    pid_t writer = -1;
    if (call.input == Input::kPipe) {
        writer = fork();
        if (writer == 0) {
            close(pipe_ends[0]);
            // Small pieces, so that the reader sees short reads.
            const std::string &bytes = call.stdin_bytes;
            for (std::size_t at = 0; at < bytes.size(); at += 1000) {
                std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
                if (write(pipe_ends[1], bytes.data() + at, n) < 0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }

    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        switch (call.input) {
        case Input::kNone: into(open("/dev/null", O_RDONLY), 0); break;
        case Input::kFile: into(open(in_path.c_str(), O_RDONLY), 0); break;
        case Input::kPipe:
            close(pipe_ends[1]);
            into(pipe_ends[0], 0);
            break;
        case Input::kTerminal: into(open(terminal_path.c_str(), O_RDWR | O_NOCTTY), 0); break;
        }
        into(open(out_path.c_str(), O_WRONLY), 1);
        switch (call.errors) {
        case Errors::kCaptured: into(open(err_path.c_str(), O_WRONLY), 2); break;
        case Errors::kFullDevice: into(open("/dev/full", O_WRONLY), 2); break;
        case Errors::kClosed: close(2); break;
        case Errors::kReaderGone: into(error_pipe[1], 2); break;
        }
        if (!wrap.empty()) {
            into(open(log_path.c_str(), O_WRONLY), 9);
        }
        // The tool must protect itself: start it with the signal's default.
        std::signal(SIGPIPE, SIG_DFL);
        if (call.file_size_limit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(call.file_size_limit),
                         static_cast<rlim_t>(call.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (call.data_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(call.data_limit),
                         static_cast<rlim_t>(call.data_limit)};
            setrlimit(RLIMIT_DATA, &limit);
        }
        if (call.unprivileged) {
            become_unprivileged();
        }
        execv(wrap.empty() ? tool.c_str() : wrap[0].c_str(), argv.data());
        _exit(127);
    }

    if (pipe_ends[0] >= 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
    if (error_pipe[1] >= 0) {
        close(error_pipe[1]);
    }
    Result result;
    int wstatus = 0;
    EXPECT_EQ(waitpid(child, &wstatus, 0), child);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (writer > 0) {
        waitpid(writer, &wstatus, 0);
    }
    if (terminal >= 0) {
        close(terminal);
    }
    result.out = test::read_file(out_path);
    result.err = test::read_file(err_path);
    // Windows ends each line with its own line ending.
    for (std::size_t at = 0; windows() && (at = result.err.find("\r\n", at)) != std::string::npos;) {
        result.err.erase(at, 1);
    }
    result.wrapper_log = test::read_file(log_path);
    unlink(log_path.c_str());
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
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

// The run, with the invocation name written as "vantrel" wherever it shows.
Result run(const std::string &dir, const Invocation &call) {
    Result result = run_as_is(dir, call);
    const std::string &name = invocation_name();
    for (std::size_t at = 0; name != "vantrel" && (at = result.err.find(name, at)) != std::string::npos;) {
        result.err.replace(at, name.size(), "vantrel");
        at += 7;
    }
    return result;
}

const std::string kBanner = "Vantrel v1.0 by Halvek <halvek@example.org>\n";
const std::string kUsage = "Usage: vantrel [-h] [vmsfile]\n";
const std::string kPicture = test::pattern(2000);
const std::string kPhotoVms = vms([] {
    Vms v;
    v.description = "image/jpeg photo.jpg";
    v.picture = kPicture;
    return v;
}());
const std::string kPhoto = kBanner + report(2000, "image/jpeg photo.jpg", "photo.jpg");
const std::string kIn = "=" + kPhotoVms;
const Tree kInOnly = {{"in.vms", kIn}};
const Tree kExtracted = {{"in.vms", kIn}, {"photo.jpg", "=" + kPicture}};

const std::string kDeviceIn = "=" + vms([] {
    Vms v;
    v.description = "text/plain con.txt";
    return v;
}());
const std::string kDevicePhoto = kBanner + report(9, "text/plain con.txt", "con.txt");

struct Row {
    const char *name;
    Invocation call;
    Tree before;
    std::string err;
    int status;
    Tree after;
};

Invocation args(std::vector<std::string> words) {
    Invocation call;
    call.args = std::move(words);
    return call;
}
Invocation from_stdin(Input kind, std::string bytes) {
    Invocation call;
    call.input = kind;
    call.stdin_bytes = std::move(bytes);
    return call;
}

const Row kRows[] = {
    {"file named", args({"in.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"full path of the file", args({"./in.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"picture replaces its own input", args({"in.vms"}),
     {{"in.vms", "=" + vms([] { Vms v; v.description = "image/jpeg in.vms"; return v; }())}},
     kBanner + report(9, "image/jpeg in.vms", "in.vms"), 0, {{"in.vms", "=PNG-bytes"}}},
    {"not a picture", args({"in.vms"}), {{"in.vms", "=" + std::string(800, 'x')}},
     kBanner + "This is either not a DreamKey picture, or it has not been converted into a "
               ".vms file\n",
     0, {{"in.vms", "=" + std::string(800, 'x')}}},

    // Standard input stands in for a missing operand unless it is a terminal.
    {"standard input from a file", from_stdin(Input::kFile, kPhotoVms), {}, kPhoto, 0,
     {{"photo.jpg", "=" + kPicture}}},
    {"standard input from a pipe", from_stdin(Input::kPipe, vms([] {
                                                  Vms v;
                                                  v.description = "image/png big.png";
                                                  v.picture = test::pattern(65535);
                                                  return v;
                                              }())),
     {}, kBanner + report(65535, "image/png big.png", "big.png"), 0,
     {{"big.png", "=" + test::pattern(65535)}}},
    {"standard input empty", from_stdin(Input::kFile, ""), {},
     kBanner + "Failed to read VMS header.\n", 1, {}},
    {"standard input a terminal", from_stdin(Input::kTerminal, ""), {}, kBanner + kUsage, 1, {}},
    {"lone dash is a file name", [] {
         Invocation call = from_stdin(Input::kFile, kPhotoVms);
         call.args = {"-"};
         return call;
     }(), {}, kBanner + "Failed to open \"-\" for input.\n", 1, {}},

    // Options.
    {"help", args({"-h"}), {}, kBanner + kUsage, 0, {}},
    {"help before a file, which is not opened", args({"-h", "in.vms"}), kInOnly, kBanner + kUsage,
     0, kInOnly},
    {"help after the file is an operand", args({"in.vms", "-h"}), kInOnly, kPhoto, 0, kExtracted},
    {"invalid option, then the file", args({"-x", "in.vms"}), kInOnly,
     kBanner + "vantrel: invalid option -- x\n" + kPhoto.substr(kBanner.size()), 0, kExtracted},
    {"invalid then help", args({"-xh"}), {},
     kBanner + "vantrel: invalid option -- x\n" + kUsage, 0, {}},
    {"help then anything", args({"-hx"}), {}, kBanner + kUsage, 0, {}},
    {"long help is letters", args({"--help"}), {},
     kBanner + "vantrel: invalid option -- -\n" + kUsage, 0, {}},
    {"double dash makes -h a file name", args({"--", "-h"}), {{"-h", kIn}},
     kPhoto, 0, {{"-h", kIn}, {"photo.jpg", "=" + kPicture}}},

    // Operands.
    {"second operand ignored", args({"in.vms", "missing.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"no wildcard expansion", args({"*.vms"}), kInOnly,
     kBanner + "Failed to open \"*.vms\" for input.\n", 1, kInOnly},
    {"missing file", args({"missing.vms"}), {},
     kBanner + "Failed to open \"missing.vms\" for input.\n", 1, {}},
    {"empty operand", args({""}), {}, kBanner + "Failed to open \"\" for input.\n", 1, {}},
    {"directory as input", args({"sub"}), {{"sub", "/"}}, kBanner + "Failed to read VMS header.\n",
     1, {{"sub", "/"}}},

    // The output file.
    {"name is a directory, left alone", args({"in.vms"}), {{"in.vms", kIn}, {"photo.jpg", "/"}},
     kPhoto + "Failed to open \"photo.jpg\" for output.\n", 1,
     {{"in.vms", kIn}, {"photo.jpg", "/"}}},
    {"device name", args({"in.vms"}), {{"in.vms", kDeviceIn}}, kDevicePhoto, 0,
     {{"in.vms", kDeviceIn}, {"con.txt", "=PNG-bytes"}}},
    {"symbolic link replaced, target kept", args({"in.vms"}),
     {{"in.vms", kIn}, {"photo.jpg", "->in.vms"}}, kPhoto, 0, kExtracted},
    {"short write keeps the old file", [] {
         Invocation call = args({"in.vms"});
         call.file_size_limit = 1000;
         return call;
     }(), {{"in.vms", kIn}, {"photo.jpg", "=old"}}, kPhoto + "Failed to write image data.\n", 1,
     {{"in.vms", kIn}, {"photo.jpg", "=old"}}},
};

// Failures name the row, not its bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Program : public testing::TestWithParam<Row> {};

// What a Windows build answers otherwise, row by row: Windows will not open a
// directory as a file, and a device name is refused there.
struct OnWindows {
    std::string err;
    Tree after;
};
const std::map<std::string, OnWindows> kOnWindows = {
    {"directory as input", {kBanner + "Failed to open \"sub\" for input.\n", {{"sub", "/"}}}},
    {"device name", {kDevicePhoto + "Failed to open \"con.txt\" for output.\n", {{"in.vms", kDeviceIn}}}},
};

TEST_P(Program, AsAUserRunsIt) {
    const Row &row = GetParam();
    test::Scratch scratch;
    scratch.populate(row.before);
    Result got = run(scratch.path(), row.call);
    auto differs = kOnWindows.find(row.name);
    const bool other = windows() && differs != kOnWindows.end();
    EXPECT_EQ(got.err, other ? differs->second.err : row.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, other ? 1 : row.status) << got.wrapper_log;
    EXPECT_EQ(scratch.tree(), other ? differs->second.after : row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, Program, testing::ValuesIn(kRows), test::RowName{});

// Standard error that cannot be written changes nothing of the run.
TEST(Program, ReportLinesThatFailChangeNothing) {
    for (Errors errors : {Errors::kFullDevice, Errors::kClosed, Errors::kReaderGone}) {
        test::Scratch scratch;
        scratch.populate(kInOnly);
        Invocation call = args({"in.vms"});
        call.errors = errors;
        EXPECT_EQ(run(scratch.path(), call).status, 0) << static_cast<int>(errors);
        EXPECT_EQ(scratch.tree(), kExtracted) << static_cast<int>(errors);
    }
}

// With standard error closed, a failure line must not end up in a file.
TEST(Program, ClosedStandardErrorNeverLandsInAFile) {
    test::Scratch scratch;
    Invocation call = from_stdin(Input::kFile, kPhotoVms);
    call.errors = Errors::kClosed;
    call.file_size_limit = 1000;
    scratch.populate({{"photo.jpg", "=old"}});
    EXPECT_EQ(run(scratch.path(), call).status, 1);
    EXPECT_EQ(scratch.tree(), (Tree{{"photo.jpg", "=old"}}));
}

} // namespace

namespace {

// Faults of the machine rather than of the input; nothing is lost in any.
struct Fault {
    const char *name;
    mode_t folder_mode;
    mode_t input_mode;
    std::string err;
};

void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }

const Fault kFaults[] = {
    {"current directory not writable", 0555, 0644,
     kPhoto + "Failed to open \"photo.jpg\" for output.\n"},
    {"input not readable", 0755, 0000, kBanner + "Failed to open \"in.vms\" for input.\n"},
};

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, AsAnUnprivilegedUser) {
    if (windows()) {
        GTEST_SKIP() << "wine runs only for the owner of its prefix";
    }
    const Fault &fault = GetParam();
    test::Scratch scratch;
    const Tree before = {{"in.vms", kIn}, {"photo.jpg", "=old"}};
    scratch.populate(before);
    ASSERT_EQ(chmod((scratch.path() + "/in.vms").c_str(), fault.input_mode), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), fault.folder_mode), 0);
    Invocation call = args({"in.vms"});
    call.unprivileged = true;
    Result got = run(scratch.path(), call);
    EXPECT_EQ(got.err, fault.err);
    EXPECT_EQ(got.status, 1) << got.wrapper_log;
    chmod(scratch.path().c_str(), 0700);
    chmod((scratch.path() + "/in.vms").c_str(), 0600);
    EXPECT_EQ(scratch.tree(), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(kFaults), test::RowName{});

// Memory runs out at some limit of the heap between what the start needs and
// what the picture needs; every limit gives a whole picture or a clean
// failure, and at least one reaches the failure.
TEST(Faults, OutOfMemory) {
    if (wrapped() || sanitized()) {
        GTEST_SKIP() << "the heap is not the tool's own under a wrapper or a sanitizer";
    }
    const std::string picture = test::pattern(65535);
    const std::string input = vms([&] {
        Vms v;
        v.description = "image/png big.png";
        v.picture = picture;
        return v;
    }());
    const std::string header = kBanner + report(65535, "image/png big.png", "big.png");
    int failures = 0;
    for (long kib = 96; kib <= 320; kib += 16) {
        test::Scratch scratch;
        scratch.populate({{"big.png", "=old"}});
        Invocation call = from_stdin(Input::kFile, input);
        call.data_limit = kib * 1024;
        Result got = run(scratch.path(), call);
        Tree after = scratch.tree();
        if (got.status == 127) {
            continue; // too little even to start
        }
        if (got.status == 0) {
            EXPECT_EQ(got.err, header) << kib << " KiB";
            EXPECT_EQ(after, (Tree{{"big.png", "=" + picture}})) << kib << " KiB";
        } else {
            ++failures;
            EXPECT_EQ(got.err, header + "Out of memory!\n") << kib << " KiB";
            EXPECT_EQ(after, (Tree{{"big.png", "=old"}})) << kib << " KiB";
        }
    }
    EXPECT_GT(failures, 0);
}

} // namespace
