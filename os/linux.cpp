// The system layer on Linux.
#include "os/os.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os/temporary.h"

const NameRules kSystemNameRules = NameRules::kLinux;
const bool kSlashQuestionAsksForHelp = false; // "/?" is a file name here

void os_begin_run() {
    // Both signals would end the run at the first failed write, before it
    // could remove what it made or keep the picture it was writing.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

bool os_stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

std::FILE *os_open_input(const char *path) { return std::fopen(path, "rb"); }

bool os_set_stdin_binary() { return true; } // POSIX streams never translate.

std::uint64_t os_random_bits() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // A kernel older than getrandom, or a pool not yet ready early at boot:
    // the clock and the process number differ from run to run even where
    // the system places the stack and the code at the same addresses every
    // time; and a name that is taken all the same is skipped.
    // Both are asked of the kernel directly: this path is rare, and every
    // run would pay for looking the library's functions up at start.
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

// What stands under the name before the picture is put there.
struct Old {
    bool exists;
    bool regular;
    bool owned;  // a regular file that belongs to the user running the tool
    mode_t bits; // the permission bits of a regular file
};

// False when the name cannot take a file: a directory stands there, or the
// directory cannot be searched.
bool look_at(const char *name, Old &old) {
    struct stat st {};
    if (lstat(name, &st) != 0) {
        old = {false, false, false, 0};
        return errno == ENOENT;
    }
    const bool regular = S_ISREG(st.st_mode);
    old = {true, regular, regular && st.st_uid == geteuid(),
           static_cast<mode_t>(st.st_mode & 0777U)};
    return !S_ISDIR(st.st_mode);
}

// The kernel's inode flags request and the two flags that keep names, as
// linux/fs.h numbers them (_IOR('f', 1, long) on every processor the tool
// is built for); spelled out, since a C library without the kernel's
// headers (musl) builds this too.
constexpr unsigned long kGetInodeFlags = (2UL << 30U) | (sizeof(long) << 16U) | ('f' << 8U) | 1U;
constexpr unsigned kAppendOnly = 0x20;
constexpr unsigned kImmutable = 0x10;

// The request as the C library's ioctl takes it: unsigned long in glibc,
// int in musl, the same bits in both.
template <typename Request>
Request ioctl_request(int (*)(int, Request, ...), unsigned long request) {
    return static_cast<Request>(request);
}

// In an append-only (or immutable) directory a name can be added but never
// renamed or removed: a temporary put there could not be taken away again.
bool directory_keeps_every_name() {
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    int flags = 0;
    const bool known = ioctl(dir, ioctl_request(ioctl, kGetInodeFlags), &flags) == 0;
    (void)close(dir);
    return known && (static_cast<unsigned>(flags) & (kAppendOnly | kImmutable)) != 0;
}

bool write_all(int fd, const unsigned char *data, std::size_t length) {
    while (length > 0) {
        const ssize_t wrote = write(fd, data, length);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// The permission bits a replacement may have. The user's own file keeps its
// bits, so a private file stays private. Another user's file (one planted
// in a shared folder, say) could have any bits: it passes on only those it
// shares with a new file's, so that it never widens what the user's own
// file grants.
mode_t granted_bits(const Old &old) {
    if (old.owned) {
        return old.bits;
    }
    const mode_t mask = umask(0);
    (void)umask(mask);
    return old.bits & 0666U & ~mask;
}

// The mode to create with: a narrower one than the final, never a wider.
mode_t create_mode(const Old &old) { return old.regular ? granted_bits(old) : 0666; }

// The access list (POSIX ACL) as the kernel stores it, an attribute of the
// inode: set on the new file before it takes the name, it goes with it.
constexpr char kAccessList[] = "system.posix_acl_access";
// A list of well over a hundred entries fits; a longer one is not carried.
constexpr std::size_t kAccessListRoom = 1024;

bool no_list(int failure) { return failure == ENODATA || failure == EOPNOTSUPP; }

// Gives the new file `fd` the old file's access list, or none: whatever list
// the folder's default gave the new file is taken away. Another user's list
// is never carried: whoever planted the file chose it. Returns the bits to
// set: `bits`, or the owner's bits alone where the old file has a list that
// is not carried, or where that cannot be told. Where a file has a list its
// group bits are the list's mask, not the group's rights, and the owner's
// bits alone shut out every entry of a list.
mode_t carry_access_list(int fd, const char *name, const Old &old, mode_t bits) {
    unsigned char list[kAccessListRoom];
    const ssize_t size = lgetxattr(name, kAccessList, list, sizeof list);
    const bool none_before = size < 0 && no_list(errno);
    if (size >= 0 && old.owned &&
        fsetxattr(fd, kAccessList, list, static_cast<std::size_t>(size), 0) == 0) {
        return bits;
    }
    const bool none_now = fremovexattr(fd, kAccessList) == 0 || no_list(errno);
    return none_before && none_now ? bits : bits & 0700U;
}

// The new file's permissions, bytes and flush. A file that replaces another
// grants no more than the old one did, and is flushed to the disk first:
// some file systems would otherwise let a power cut after the rename leave
// an empty file where the old one was. A file system that keeps no modes
// refuses fchmod; the file was created no wider than the old one, so that
// is no failure.
bool fill(int fd, const char *name, const Old &old, const unsigned char *data, std::size_t length) {
    if (old.regular) {
        (void)fchmod(fd, carry_access_list(fd, name, old, granted_bits(old)));
    }
    return write_all(fd, data, length) && (!old.exists || fsync(fd) == 0);
}

// The kernel's signal set: 64 bits on every processor the tool is built for.
using KernelSignals = std::uint64_t;

// Every signal that could end the run is held back while a named temporary
// exists, so that none can end it between the temporary's creation and its
// rename or removal; one that arrived meanwhile ends the run as soon as the
// signals are let through again. The kernel is asked directly, with all 64
// bits set: the C library's sigprocmask quietly leaves out the signals it
// keeps for itself (32 and 33 in glibc, 32 to 34 in musl), and those end a
// process too. Only SIGKILL and SIGSTOP cannot be held.
void hold_signals(KernelSignals &saved) {
    const KernelSignals all = ~KernelSignals{0};
    (void)syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &saved, sizeof all);
}

void release_signals(const KernelSignals &saved) {
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved, nullptr, sizeof saved);
}

// The unnamed file's name in /proc, through which linkat gives it a name.
struct ProcPath {
    char text[32];
};
ProcPath proc_path(int fd) {
    ProcPath path{};
    constexpr char kPrefix[] = "/proc/self/fd/";
    std::size_t at = 0;
    for (const char *p = kPrefix; *p != '\0'; ++p) {
        path.text[at++] = *p;
    }
    // The digits of a descriptor, never negative here, most significant first.
    char digits[12];
    std::size_t count = 0;
    auto number = static_cast<unsigned>(fd);
    do {
        digits[count++] = static_cast<char>('0' + number % 10U);
        number /= 10U;
    } while (number != 0 && count < sizeof digits);
    while (count > 0) {
        path.text[at++] = digits[--count];
    }
    path.text[at] = '\0';
    return path;
}

bool link_unnamed(const ProcPath &from, const char *to) {
    return linkat(AT_FDCWD, from.text, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

// Puts the finished unnamed file `fd` over an existing entry: under a hidden
// name first, then renamed over it in one step. Closes `fd`.
Publish replace_with_unnamed(int fd, const char *name, const unsigned char *data,
                             std::size_t length) {
    const ProcPath from = proc_path(fd);
    KernelSignals saved = 0;
    hold_signals(saved);
    char hidden[kTemporaryNameSize];
    int failure = 0;
    const bool linked = claim_temporary_name(os_random_bits(), hidden, [&](const char *candidate) {
        if (link_unnamed(from, candidate)) {
            return Claim::kMade;
        }
        failure = errno;
        return failure == EEXIST ? Claim::kTaken : Claim::kFailed;
    });
    Publish result = Publish::kDone;
    const bool closed = close(fd) == 0;
    if (!linked && failure == ENOENT) {
        // No /proc (a chroot, say), which the named way does not need; the
        // unnamed file is given up. The signals stay held, so that one that
        // came meanwhile still finds the picture in place.
        result = os_publish_named(name, data, length);
    } else if (!closed) {
        result = Publish::kCannotWrite;
    } else if (!linked || rename(hidden, name) != 0) {
        result = Publish::kCannotCreate;
    }
    if (linked && result != Publish::kDone) {
        (void)unlink(hidden);
    }
    release_signals(saved);
    return result;
}

// Gives the finished unnamed file `fd` a new name in one step, whole;
// linkat never replaces. Closes `fd`.
Publish name_unnamed(int fd, const char *name, const unsigned char *data, std::size_t length) {
    if (link_unnamed(proc_path(fd), name)) {
        if (close(fd) != 0) {
            (void)unlink(name);
            return Publish::kCannotWrite;
        }
        return Publish::kDone;
    }
    const int failure = errno;
    (void)close(fd);
    if (failure == ENOENT || failure == EEXIST) {
        // No /proc, which the named way does not need; or something took
        // the name meanwhile, which it replaces as any file.
        return os_publish_named(name, data, length);
    }
    return Publish::kCannotCreate;
}

} // namespace

Publish os_publish(const char *name, const unsigned char *data, std::size_t length) {
    Old old{};
    if (!look_at(name, old)) {
        return Publish::kCannotCreate;
    }
    if (old.exists && directory_keeps_every_name()) {
        return Publish::kCannotCreate;
    }
    // An unnamed file in the current directory: until it is linked, no kill
    // can leave it behind.
    const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode(old));
    if (fd < 0) {
        // This file system or kernel has none; a named temporary does the job.
        return os_publish_named(name, data, length);
    }
    if (!fill(fd, name, old, data, length)) {
        (void)close(fd);
        return Publish::kCannotWrite;
    }
    return old.exists ? replace_with_unnamed(fd, name, data, length)
                      : name_unnamed(fd, name, data, length);
}

Publish os_publish_named(const char *name, const unsigned char *data, std::size_t length) {
    Old old{};
    if (!look_at(name, old) || directory_keeps_every_name()) {
        return Publish::kCannotCreate;
    }
    KernelSignals saved = 0;
    hold_signals(saved);
    char temporary[kTemporaryNameSize];
    int fd = -1;
    const bool made = claim_temporary_name(os_random_bits(), temporary, [&](const char *candidate) {
        // O_EXCL creates the file or fails, also where a symbolic link has
        // the name. A standard stream closed at start may lend the file its
        // number: harmless, since nothing is reported while it is open.
        fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode(old));
        if (fd >= 0) {
            return Claim::kMade;
        }
        return errno == EEXIST ? Claim::kTaken : Claim::kFailed;
    });
    Publish result = Publish::kDone;
    if (!made) {
        result = Publish::kCannotCreate;
    } else {
        const bool filled = fill(fd, name, old, data, length);
        // The close is where a delayed write error shows: it counts too.
        if (close(fd) != 0 || !filled) {
            result = Publish::kCannotWrite;
        } else if (rename(temporary, name) != 0) {
            result = Publish::kCannotCreate;
        }
        if (result != Publish::kDone) {
            (void)unlink(temporary);
        }
    }
    release_signals(saved);
    return result;
}
