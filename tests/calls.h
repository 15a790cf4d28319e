// What each system call of a run does, told from strace's log of a clean
// run: the sweeps hit each call in turn and expect the outcome promised for
// what it does. The steps are named here; which step a call does, where its
// arguments do not decide it, is a row of calls.md.
#ifndef VANTREL_TESTS_CALLS_H
#define VANTREL_TESTS_CALLS_H

#include <string>
#include <vector>

namespace test {

/// What a call does in a run.
namespace step {
constexpr char kReport[] = "report";
constexpr char kWritePicture[] = "write picture";
constexpr char kReadHeader[] = "read header";
constexpr char kReadPicture[] = "read picture";
constexpr char kUnknown[] = "unknown";
constexpr char kOpenInput[] = "open input";
constexpr char kOpenOld[] = "open old";
constexpr char kOpenUnnamed[] = "open unnamed";
constexpr char kOpenFolder[] = "open folder";
constexpr char kOpenProc[] = "open proc";
constexpr char kOpenMap[] = "open map";
constexpr char kCheckMap[] = "check map";
constexpr char kReadMap[] = "read map";
constexpr char kOpenTemporary[] = "open temporary";
constexpr char kCloseInput[] = "close input";
constexpr char kCloseOld[] = "close old";
constexpr char kCloseNew[] = "close new";
constexpr char kCloseFolder[] = "close folder";
constexpr char kCloseLook[] = "close look";
constexpr char kCloseProc[] = "close proc";
constexpr char kCloseMap[] = "close map";
constexpr char kFolderFlags[] = "folder flags";
constexpr char kLook[] = "look";
constexpr char kCheckOld[] = "check old";
constexpr char kProcCheck[] = "proc check";
constexpr char kNameCheck[] = "name check";
constexpr char kProbeLink[] = "probe link";
constexpr char kLinkHidden[] = "link hidden";
constexpr char kLinkName[] = "link name";
constexpr char kRemove[] = "remove";
constexpr char kRename[] = "rename";
constexpr char kProbeRename[] = "probe rename";
constexpr char kHold[] = "hold";
constexpr char kRelease[] = "release";
constexpr char kOwner[] = "owner";
constexpr char kGroup[] = "group";
constexpr char kUmask[] = "umask";
constexpr char kReadList[] = "read list";
constexpr char kRemoveList[] = "remove list";
constexpr char kSetList[] = "set list";
constexpr char kMode[] = "mode";
constexpr char kFlush[] = "flush";
constexpr char kRandom[] = "random";
constexpr char kMemory[] = "memory";
constexpr char kExit[] = "exit";
constexpr char kClock[] = "clock";
constexpr char kProcess[] = "process";
constexpr char kDescriptorFlags[] = "descriptor flags";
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
