// What each system call of a run does, told from strace's log of a clean
// run: the sweeps hit each call in turn and expect the outcome promised for
// what it does. The steps are named here; which step a call does, where its
// arguments do not decide it, is a row of calls.md.
#ifndef VANTREL_TESTS_CALLS_H
#define VANTREL_TESTS_CALLS_H

#include <string>
#include <vector>

namespace test {

/// Every step a call can do, once: its constant and the words calls.md
/// gives it.
#define VANTREL_TEST_STEPS(STEP)                                                                   \
    STEP(kReport, "report")                                                                        \
    STEP(kWritePicture, "write picture")                                                           \
    STEP(kReadHeader, "read header")                                                               \
    STEP(kReadPicture, "read picture")                                                             \
    STEP(kOpenInput, "open input")                                                                 \
    STEP(kOpenOld, "open old")                                                                     \
    STEP(kOpenUnnamed, "open unnamed")                                                             \
    STEP(kOpenFolder, "open folder")                                                               \
    STEP(kOpenProc, "open proc")                                                                   \
    STEP(kOpenMap, "open map")                                                                     \
    STEP(kCheckMap, "check map")                                                                   \
    STEP(kReadMap, "read map")                                                                     \
    STEP(kOpenTemporary, "open temporary")                                                         \
    STEP(kCloseInput, "close input")                                                               \
    STEP(kCloseOld, "close old")                                                                   \
    STEP(kCloseNew, "close new")                                                                   \
    STEP(kCloseFolder, "close folder")                                                             \
    STEP(kCloseLook, "close look")                                                                 \
    STEP(kCloseProc, "close proc")                                                                 \
    STEP(kCloseMap, "close map")                                                                   \
    STEP(kFolderFlags, "folder flags")                                                             \
    STEP(kLook, "look")                                                                            \
    STEP(kCheckOld, "check old")                                                                   \
    STEP(kProcCheck, "proc check")                                                                 \
    STEP(kNameCheck, "name check")                                                                 \
    STEP(kProbeLink, "probe link")                                                                 \
    STEP(kLinkHidden, "link hidden")                                                               \
    STEP(kLinkName, "link name")                                                                   \
    STEP(kRemove, "remove")                                                                        \
    STEP(kRename, "rename")                                                                        \
    STEP(kProbeRename, "probe rename")                                                             \
    STEP(kHold, "hold")                                                                            \
    STEP(kRelease, "release")                                                                      \
    STEP(kOwner, "owner")                                                                          \
    STEP(kGroup, "group")                                                                          \
    STEP(kUmask, "umask")                                                                          \
    STEP(kReadList, "read list")                                                                   \
    STEP(kRemoveList, "remove list")                                                               \
    STEP(kSetList, "set list")                                                                     \
    STEP(kMode, "mode")                                                                            \
    STEP(kFlush, "flush")                                                                          \
    STEP(kRandom, "random")                                                                        \
    STEP(kMemory, "memory")                                                                        \
    STEP(kExit, "exit")                                                                            \
    STEP(kClock, "clock")                                                                          \
    STEP(kProcess, "process")                                                                      \
    STEP(kDescriptorFlags, "descriptor flags")

/// What a call does in a run.
namespace step {
// The parentheses around a declared name change nothing of the declaration.
#define VANTREL_TEST_STEP(name, words) constexpr char(name)[] = words;
VANTREL_TEST_STEPS(VANTREL_TEST_STEP)
#undef VANTREL_TEST_STEP
/// What a call does that no step names: a sweep fails at it.
constexpr char kUnknown[] = "unknown";
} // namespace step

/// One system call of a run: its name, which of the calls of that name it
/// is, and what it does in the run.
struct Call {
    std::string name;
    int occurrence;
    std::string does;
};

/// Every call of the run that `log` holds (strace -o), from the banner on;
/// `input` is the name the run reads, `stored` the name it writes.
std::vector<Call> calls_in(const std::string &log, const std::string &input,
                           const std::string &stored);

/// The descriptors that the run in `log` opened from the banner on and had
/// not closed when it ended, in the order they were opened.
std::vector<int> left_open(const std::string &log);

/// The first call of `calls` that does `what`, or -1.
int first_doing(const std::vector<Call> &calls, const std::string &what);

/// The call as strace counts it, "linkat #2".
std::string where_of(const Call &call);

/// An strace rule that does `what` at exactly this call.
std::string inject(const Call &call, const std::string &what);

bool starts(const std::string &text, const std::string &prefix);
bool holds(const std::string &text, const std::string &part);
/// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string &text);
/// True when a line of strace's `trace` starts with `start`: a call is
/// matched by its name and first arguments, never by text inside another
/// call's line (readlinkat's "/proc" is no linkat's).
bool traced(const std::string &trace, const std::string &start);

} // namespace test

#endif
