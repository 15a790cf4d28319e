#include "tests/calls.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "tests/calls_table.h"

namespace test {

bool starts(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
bool holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

bool traced(const std::string &trace, const std::string &start) {
    const std::vector<std::string> lines = lines_of(trace);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return starts(line, start); });
}

namespace {

// The descriptor that a call's line returns, or -1.
int returned(const std::string &line) {
    // The last " = " counts, as a quoted argument may hold one too. strtol stops at the first
    // character that is no digit, so "= -1 ENOENT" gives -1.
    const std::size_t equals = line.rfind(" = ");
    return equals == std::string::npos
               ? -1
               : static_cast<int>(std::strtol(line.c_str() + equals + 3, nullptr, 10));
}
// The descriptor a call's line takes first, or -1.
int first_argument(const std::string &line) {
    // An argument that is no number, such as a quoted name or AT_FDCWD, gives 0, not -1.
    const std::size_t paren = line.find('(');
    return paren == std::string::npos
               ? -1
               : static_cast<int>(std::strtol(line.c_str() + paren + 1, nullptr, 10));
}

// Every step a call can do.
const std::set<std::string> kSteps = {
#define VANTREL_TEST_STEP(name, words) step::name,
    VANTREL_TEST_STEPS(VANTREL_TEST_STEP)
#undef VANTREL_TEST_STEP
};

// The calls whose purpose is one step, as the table of a run's calls
// (tests/calls.md, built in) gives them; a step the sweeps do not know is unknown.
const std::map<std::string, std::string> &plain_steps() {
    static const std::map<std::string, std::string> steps = [] {
        std::map<std::string, std::string> found;
        for (const std::string &line : lines_of(kCallsTable)) {
            const std::size_t second = line.find(" | ");
            const std::size_t third =
                second == std::string::npos ? second : line.find(" | ", second + 3);
            if (!starts(line, "| ") || third == std::string::npos) {
                continue;
            }
            const std::string name = line.substr(2, second - 2);
            const std::string does = line.substr(second + 3, third - second - 3);
            if (does != "by its arguments" && name != "call") {
                found[name] = kSteps.count(does) != 0 ? does : step::kUnknown;
            }
        }
        return found;
    }();
    return steps;
}

} // namespace

// What each call of a clean run does, named from its arguments and from what
// the descriptors it uses were opened for. The C libraries differ in the
// calls they make (write or writev, open or openat, stat's spellings).
std::vector<Call> calls_in(const std::string &log, const std::string &input,
                           const std::string &stored) {
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::map<int, std::string> opened; // descriptor: what it was opened for
    int reads = 0;
    bool counting = false;
    bool created = false; // the new file has been opened
    for (const std::string &line : lines_of(log)) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren) {
            continue; // signals, exits, resumed calls
        }
        const std::string name = line.substr(0, paren);
        const int occurrence = ++seen[name];
        counting = counting || holds(line, "\"Vantrel v");
        if (!counting) {
            continue; // the start of the process, before the banner
        }
        const int fd = first_argument(line);
        const std::string use = opened.count(fd) != 0 ? opened[fd] : "";
        std::string does;
        // A call whose purpose is one step is told by the table alone; the
        // others by their arguments.
        const auto plain = plain_steps().find(name);
        if (plain != plain_steps().end()) {
            does = plain->second;
        } else if (starts(name, "write")) {
            does = fd == 2 ? step::kReport : use == "new" ? step::kWritePicture : step::kUnknown;
        } else if (name == "readlinkat") {
            // /proc's "self" read, checked to be this process.
            does = use == "proc root" ? step::kProcCheck : step::kUnknown;
        } else if (starts(name, "read")) {
            does = use == "map"     ? step::kReadMap
                   : use != "input" ? step::kUnknown
                   : ++reads == 1   ? step::kReadHeader
                                    : step::kReadPicture;
        } else if (starts(name, "open")) {
            // The look holds the name by a descriptor that opens nothing;
            // /proc, then this process's own table of descriptors in it, and
            // the old file opened again through the look's entry there.
            const bool look = holds(line, "\"" + stored + "\"") && holds(line, "O_PATH");
            does = holds(line, "\"" + input + "\"")        ? step::kOpenInput
                   : look                                  ? step::kLook
                   : holds(line, "\"" + stored + "\"")     ? step::kOpenOld
                   : holds(line, "O_TMPFILE")              ? step::kOpenUnnamed
                   : holds(line, "\"/proc\"")              ? step::kOpenProc
                   : use == "proc root"                    ? step::kOpenProc
                   : use == "proc"                         ? step::kOpenOld
                   : holds(line, "\"/proc/self/gid_map\"") ? step::kOpenMap
                   : holds(line, "O_DIRECTORY")            ? step::kOpenFolder
                   : holds(line, "\".vantrel-")            ? step::kOpenTemporary
                                                           : step::kUnknown;
            created = created || does == step::kOpenUnnamed || does == step::kOpenTemporary;
            const int got = returned(line);
            if (got >= 0) {
                // /proc itself, then the table of descriptors opened in it.
                const char *proc = use == "proc root" ? "proc" : "proc root";
                opened[got] = does == step::kOpenInput    ? "input"
                              : does == step::kLook       ? "look"
                              : does == step::kOpenFolder ? "folder"
                              : does == step::kOpenProc   ? proc
                              : does == step::kOpenMap    ? "map"
                              : does == step::kOpenOld    ? "old"
                                                          : "new";
            }
        } else if (name == "close") {
            // A close of a descriptor the run was not seen to open, or of one
            // opened for nothing known, is unknown: the sweep fails on it.
            static const std::map<std::string, std::string> kCloses = {
                {"input", step::kCloseInput},    {"old", step::kCloseOld},
                {"new", step::kCloseNew},        {"folder", step::kCloseFolder},
                {"look", step::kCloseLook},      {"proc", step::kCloseProc},
                {"proc root", step::kCloseProc}, {"map", step::kCloseMap}};
            const auto known = kCloses.find(use);
            does = known != kCloses.end() ? known->second : step::kUnknown;
            opened.erase(fd);
        } else if (holds(name, "stat")) {
            // The look at the name, and the old file's descriptor checked to
            // be what it found; /proc and the new file compared; the name
            // made through /proc checked to be the new file.
            const bool named = holds(line, "\"" + stored + "\"") || holds(line, "\".vantrel-");
            does = use == "old"                                          ? step::kCheckOld
                   : use == "look"                                       ? step::kLook
                   : use == "map"                                        ? step::kCheckMap
                   : use == "proc" || use == "proc root" || use == "new" ? step::kProcCheck
                   : named && !created                                   ? step::kLook
                   : named                                               ? step::kNameCheck
                                                                         : step::kUnknown;
        } else if (name == "linkat") {
            does = holds(line, "\".\", AT_")    ? step::kProbeLink
                   : holds(line, "\".vantrel-") ? step::kLinkHidden
                                                : step::kLinkName;
        } else if (starts(name, step::kRename)) {
            // The name renamed onto itself asks whether the folder lets it go.
            const std::string quoted = "\"" + stored + "\"";
            const std::size_t first = line.find(quoted);
            does = first != std::string::npos &&
                           line.find(quoted, first + quoted.size()) != std::string::npos
                       ? step::kProbeRename
                       : step::kRename;
        } else if (name == "rt_sigprocmask") {
            does = holds(line, "SIG_BLOCK") ? step::kHold : step::kRelease;
        } else {
            does = step::kUnknown;
        }
        calls.push_back({name, occurrence, does});
    }
    return calls;
}

std::vector<int> left_open(const std::string &log) {
    std::vector<int> open;
    bool counting = false;
    for (const std::string &line : lines_of(log)) {
        counting = counting || holds(line, "\"Vantrel v");
        if (!counting) {
            continue;
        }
        const int got = returned(line);
        if (starts(line, "open") && got >= 0) {
            open.push_back(got);
        } else if (starts(line, "close(") && (got == 0 || !holds(line, "EBADF"))) {
            // A close that fails otherwise has released the descriptor all
            // the same on Linux, and the run rightly does not close it again.
            const int fd = first_argument(line);
            open.erase(std::remove(open.begin(), open.end(), fd), open.end());
        }
    }
    return open;
}

int first_doing(const std::vector<Call> &calls, const std::string &what) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].does == what) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string where_of(const Call &call) {
    return call.name + " #" + std::to_string(call.occurrence);
}
// For "linkat" #2 and "error=EIO" this gives "inject=linkat:error=EIO:when=2".
std::string inject(const Call &call, const std::string &what) {
    return "inject=" + call.name + ":" + what + ":when=" + std::to_string(call.occurrence);
}

} // namespace test
