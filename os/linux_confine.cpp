#include "os/linux_confine.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Landlock's interface, as the kernel defines it; written out here so that
// the build needs no kernel headers newer than the oldest it supports. The
// system call numbers are the same on every architecture.
constexpr long kLandlockCreateRuleset = 444;
constexpr long kLandlockAddRule = 445;
constexpr long kLandlockRestrictSelf = 446;
constexpr unsigned kCreateRulesetVersion = 1U << 0U;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1U << 0U;
constexpr std::uint64_t kWriteFile = 1U << 1U;
constexpr std::uint64_t kReadFile = 1U << 2U;
constexpr std::uint64_t kReadDir = 1U << 3U;
constexpr std::uint64_t kRemoveDir = 1U << 4U;
constexpr std::uint64_t kRemoveFile = 1U << 5U;
constexpr std::uint64_t kMakeChar = 1U << 6U;
constexpr std::uint64_t kMakeDir = 1U << 7U;
constexpr std::uint64_t kMakeReg = 1U << 8U;
constexpr std::uint64_t kMakeSock = 1U << 9U;
constexpr std::uint64_t kMakeFifo = 1U << 10U;
constexpr std::uint64_t kMakeBlock = 1U << 11U;
constexpr std::uint64_t kMakeSym = 1U << 12U;
constexpr std::uint64_t kRefer = 1U << 13U;    // ABI 2
constexpr std::uint64_t kTruncate = 1U << 14U; // ABI 3
constexpr std::uint64_t kIoctlDev = 1U << 15U; // ABI 5
constexpr std::uint64_t kBindTcp = 1U << 0U;   // ABI 4
constexpr std::uint64_t kConnectTcp = 1U << 1U;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1U << 0U; // ABI 6
constexpr std::uint64_t kScopeSignal = 1U << 1U;

constexpr std::uint64_t kAbi1Rights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir |
                                      kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock |
                                      kMakeFifo | kMakeBlock | kMakeSym;

constexpr std::size_t kRulesetSizeAbi1 = 8;
constexpr std::size_t kRulesetSizeAbi4 = 16;
constexpr std::size_t kRulesetSizeAbi6 = 24;

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

// Grants reading beneath `path`; true when granted or when there is no
// such path.
bool grant_reading(int ruleset, const char *path) {
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat st {};
    bool granted = fstat(fd, &st) == 0;
    if (granted) {
        PathBeneathAttr rule{S_ISDIR(st.st_mode) ? kReadFile | kReadDir : kReadFile, fd};
        granted = syscall(kLandlockAddRule, ruleset, kRulePathBeneath, &rule, 0U) == 0;
    }
    (void)close(fd);
    return granted;
}

long elapsed_ms(const timespec &start) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return milliseconds_between(start, now);
}

// Reads `fd` to its end into `out`, up to `max_size` bytes, until
// `deadline_ms` after `start`. False at the deadline or past the size.
bool collect(int fd, const timespec &start, int deadline_ms, std::size_t max_size,
             ChildOutput &out) {
    out.data = static_cast<unsigned char *>(std::malloc(max_size + 1));
    if (out.data == nullptr) {
        return false;
    }
    for (;;) {
        const long left = deadline_ms - elapsed_ms(start);
        if (left <= 0) {
            return false;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = read(fd, out.data + out.size, max_size + 1 - out.size);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        out.size += static_cast<std::size_t>(got);
        if (out.size > max_size) {
            return false;
        }
    }
}

// Waits for `pid`: one that was cut off is killed at once, one that
// handed over its output is given until `deadline_ms` after `start` to
// end. SIGCHLD is held by the caller, so that its arrival wakes the wait.
// The child's end.
ChildEnd reap(pid_t pid, const timespec &start, int deadline_ms, bool collected) {
    if (!collected) {
        (void)kill(pid, SIGKILL);
    }
    sigset_t child;
    (void)sigemptyset(&child);
    (void)sigaddset(&child, SIGCHLD);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, collected ? WNOHANG : 0);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return ChildEnd::kKilled;
        }
        const long left = deadline_ms - elapsed_ms(start);
        if (done == 0 && left <= 0) {
            collected = false;
            (void)kill(pid, SIGKILL);
        } else if (done == 0) {
            const timespec wait{left / 1000, (left % 1000) * 1000000L};
            (void)sigtimedwait(&child, nullptr, &wait);
        }
    }
    if (!collected) {
        return ChildEnd::kTimedOut;
    }
    if (WIFSIGNALED(status)) {
        return ChildEnd::kKilled;
    }
    return WEXITSTATUS(status) == 0 ? ChildEnd::kSucceeded : ChildEnd::kFailed;
}

// Sets a limit to `soft` and `hard`, or keeps the one the process was
// started with where that is lower: a limit is only ever made stricter.
bool lower_limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        return false;
    }
    limit.rlim_max = limit.rlim_max < hard ? limit.rlim_max : hard;
    limit.rlim_cur = limit.rlim_cur < soft ? limit.rlim_cur : soft;
    limit.rlim_cur = limit.rlim_cur < limit.rlim_max ? limit.rlim_cur : limit.rlim_max;
    return setrlimit(resource, &limit) == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool write_all(int fd, const unsigned char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

ChildEnd run_child(int (*work)(int fd, void *context), void *context, int deadline_ms,
                   std::size_t max_size, ChildOutput &out) {
    out = ChildOutput{nullptr, 0};
    timespec start{};
    (void)clock_gettime(CLOCK_MONOTONIC, &start);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return ChildEnd::kKilled;
    }
    // Held until the child is reaped, so that its end is waited for, not
    // polled; the child gets the caller's mask back.
    sigset_t child_ended;
    sigset_t before;
    (void)sigemptyset(&child_ended);
    (void)sigaddset(&child_ended, SIGCHLD);
    (void)sigprocmask(SIG_BLOCK, &child_ended, &before);
    // A child whose parent ended before the death signal was set gets no
    // signal: it is reparented, to process 1 or to a subreaper, and tells
    // by its parent's number. Process 1 is no sign by itself: the caller
    // may be the first process of a PID namespace.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        (void)close(ends[0]);
        // A child whose parent is gone has no one to hand its work to.
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        _exit(getppid() != parent ? 1 : work(ends[1], context));
    }
    (void)close(ends[1]);
    if (pid < 0) {
        (void)close(ends[0]);
        (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        return ChildEnd::kKilled;
    }
    const bool collected = collect(ends[0], start, deadline_ms, max_size, out);
    (void)close(ends[0]);
    const ChildEnd end = reap(pid, start, deadline_ms, collected);
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    if (end != ChildEnd::kSucceeded) {
        std::free(out.data);
        out = ChildOutput{nullptr, 0};
    }
    return end;
}

long milliseconds_between(const timespec &start, const timespec &now) {
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

std::size_t landlock_ruleset(long abi, LandlockRuleset &attr) {
    attr = LandlockRuleset{kAbi1Rights, 0, 0};
    std::size_t size = kRulesetSizeAbi1;
    if (abi >= 2) {
        attr.handled_access_fs |= kRefer;
    }
    if (abi >= 3) {
        attr.handled_access_fs |= kTruncate;
    }
    if (abi >= 4) {
        attr.handled_access_net = kBindTcp | kConnectTcp;
        size = kRulesetSizeAbi4;
    }
    if (abi >= 5) {
        attr.handled_access_fs |= kIoctlDev;
    }
    if (abi >= 6) {
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = kRulesetSizeAbi6;
    }
    return size;
}

bool confine_limits(std::size_t memory, unsigned cpu_seconds) {
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    return (memory == 0 || lower_limit(RLIMIT_AS, memory, memory)) &&
           lower_limit(RLIMIT_CPU, cpu_seconds, cpu_seconds + 1U) && lower_limit(RLIMIT_CORE, 0, 0);
}

Domain confine_to_reading(const char *const *readable) {
    const long abi = syscall(kLandlockCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    if (abi < 0) {
        return errno == ENOSYS || errno == EOPNOTSUPP ? Domain::kNoLandlock : Domain::kFailed;
    }
    LandlockRuleset attr{};
    const std::size_t size = landlock_ruleset(abi, attr);
    const long ruleset = syscall(kLandlockCreateRuleset, &attr, size, 0U);
    if (ruleset < 0) {
        return Domain::kFailed;
    }
    bool granted = true;
    for (; granted && *readable != nullptr; ++readable) {
        granted = grant_reading(static_cast<int>(ruleset), *readable);
    }
    const bool entered = granted && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                         syscall(kLandlockRestrictSelf, ruleset, 0U) == 0;
    (void)close(static_cast<int>(ruleset));
    return entered ? Domain::kEntered : Domain::kFailed;
}

bool send_whole(int fd, const unsigned char *data, std::size_t size) {
    return write_all(fd, data, size);
}

bool read_regular(const char *path, unsigned char *data, std::size_t max_size, std::size_t &size) {
    size = 0;
    struct stat found {};
    if (fstatat(AT_FDCWD, path, &found, 0) != 0 || !S_ISREG(found.st_mode)) {
        return false;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened {};
    bool read_whole = fstat(fd, &opened) == 0 && same_file(found, opened);
    while (read_whole && size < max_size) {
        const ssize_t got = read(fd, data + size, max_size - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            read_whole = got == 0;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    (void)close(fd);
    return read_whole;
}

Written write_whole(const char *path, const unsigned char *data, std::size_t size) {
    // The look opens nothing: a pipe or a device under the name is refused
    // before any open could act on it.
    struct stat found {};
    int fd = -1;
    bool made = false;
    if (fstatat(AT_FDCWD, path, &found, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(found.st_mode) || found.st_size != 0) {
            return Written::kOccupied;
        }
        fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 &&
            (fstat(fd, &opened) != 0 || !same_file(found, opened) || opened.st_size != 0)) {
            (void)close(fd);
            return Written::kOccupied;
        }
    } else if (errno == ENOENT) {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        made = fd >= 0;
        if (made && fstat(fd, &found) != 0) {
            found.st_ino = 0;
        }
    }
    if (fd < 0) {
        return errno == EEXIST || errno == ELOOP ? Written::kOccupied : Written::kCannotOpen;
    }
    // Between the first byte and the last, or the undoing, a signal waits.
    sigset_t all;
    sigset_t before;
    (void)sigfillset(&all);
    (void)sigprocmask(SIG_BLOCK, &all, &before);
    bool whole = write_all(fd, data, size);
    if (!whole && !made && ftruncate(fd, 0) != 0) {
        // Nothing more can be done for a file that cannot be emptied.
    }
    // A close can still report a write that failed (NFS).
    whole = close(fd) == 0 && whole;
    struct stat now {};
    if (!whole && made && fstatat(AT_FDCWD, path, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(found, now)) {
        (void)unlink(path);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    return whole ? Written::kWhole : Written::kCannotWrite;
}
