// What a helper that decodes untrusted pictures asks of Linux: a child of
// its own with limits and a deadline, a Landlock domain that grants only
// reading, and an output written whole or not at all.
#ifndef VANTREL_OS_LINUX_CONFINE_H
#define VANTREL_OS_LINUX_CONFINE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

/// Bytes a child hands back: `data` is malloc'ed, `size` of them.
struct ChildOutput {
    unsigned char *data;
    std::size_t size;
};

enum class ChildEnd {
    kSucceeded, // status 0, `out` holds what it wrote
    kFailed,    // a status other than 0: it said why itself
    kTimedOut,  // still running at the deadline, or its output too long
    kKilled,    // ended by a signal: a limit, or a fault
};

/// The whole milliseconds from `start` to `now`, two readings of one clock
/// (a reading's nanoseconds may be fewer than the one before's).
long milliseconds_between(const timespec &start, const timespec &now);

/// Runs `work(fd, context)` in a child process and collects, up to
/// `max_size` bytes, what it writes to `fd`. The child is killed at
/// `deadline_ms` from now. The child's own limits are its business
/// (confine_limits); `work` returns its exit status.
ChildEnd run_child(int (*work)(int fd, void *context), void *context, int deadline_ms,
                   std::size_t max_size, ChildOutput &out);

/// Limits the calling process for good: `memory` bytes of address space
/// (0: no limit),
/// `cpu_seconds` of processor time, and no core file (a file size limit
/// would also stop its writes to a standard error that is a file). False
/// when one cannot be set.
bool confine_limits(std::size_t memory, unsigned cpu_seconds);

enum class Domain {
    kEntered,    // from now on the process reads only beneath `readable`
    kNoLandlock, // the kernel has none, or it is turned off
    kFailed,     // Landlock is there but refused the domain
};

/// A Landlock ruleset's attributes, laid out as the kernel reads them; they
/// grew with its ABI.
struct LandlockRuleset {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

/// What a domain handles on a kernel of Landlock ABI `abi` (1 or more):
/// every file right that ABI knows, TCP's binding and connecting from ABI
/// 4, the abstract sockets' and signals' scopes from ABI 6. Returns the
/// size of the part of `attr` that ABI reads.
std::size_t landlock_ruleset(long abi, LandlockRuleset &attr);

/// Puts the calling process, for good, in a Landlock domain that handles
/// every file right the kernel knows (and TCP, where it can) and grants
/// only reading files and listing folders beneath each of `readable` (a
/// list ended by a null pointer; paths that do not exist are skipped).
/// Descriptors already open keep working.
Domain confine_to_reading(const char *const *readable);

/// Reads at most `max_size` bytes of the regular file `path` into `data`,
/// their count into `size`. Only a regular file is opened: a device or a
/// pipe under the name is refused before any open. False when it cannot.
bool read_regular(const char *path, unsigned char *data, std::size_t max_size, std::size_t &size);

/// Writes all of `data` to the descriptor `fd`. False when it cannot.
bool send_whole(int fd, const unsigned char *data, std::size_t size);

enum class Written {
    kWhole,      // `path` now holds the bytes
    kOccupied,   // something other than an empty regular file stood there
    kCannotOpen, // no file could be opened or made there
    kCannotWrite // the write failed: the file is as it was found
};

/// Writes `data` to `path`, which must be absent (then made, owner-only)
/// or an empty regular file; a link is not followed. Whatever fails
/// leaves `path` as it was found: a file made is removed again, a found
/// one emptied.
Written write_whole(const char *path, const unsigned char *data, std::size_t size);

#endif
