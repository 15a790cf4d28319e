// The steps of putting a file in place on Linux: an unnamed file where the
// kernel offers one (O_TMPFILE) and can name it, else a hidden temporary.
#include "place/steps.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os/os.h"
#include "place/linux_ids.h"
#include "place/temporary.h"

namespace {

// The two flags that keep a folder's names, as the kernel numbers them in
// statx attributes and in inode flags alike (linux/stat.h, linux/fs.h).
constexpr std::uint64_t kImmutable = 0x10;
constexpr std::uint64_t kAppendOnly = 0x20;

// The kernel's struct statx as far as the fields read here, padded to its
// size; spelled out, since a C library without the kernel's headers or a
// statx wrapper (musl) builds this too.
struct KernelStatx {
    std::uint32_t mask;
    std::uint32_t block_size;
    std::uint64_t attributes;
    std::uint32_t links;
    std::uint32_t uid;
    std::uint32_t gid;
    std::uint16_t mode;
    std::uint16_t spare;
    std::uint64_t inode;
    std::uint64_t size;
    std::uint64_t blocks;
    std::uint64_t attributes_mask;
    unsigned char rest[192];
};
static_assert(sizeof(KernelStatx) == 256, "the kernel's struct statx is 256 bytes");

// The inode flags request, _IOR('f', 1, long) on every processor the tool
// is built for.
constexpr unsigned long kGetInodeFlags = (2UL << 30U) | (sizeof(long) << 16U) | ('f' << 8U) | 1U;

// In an append-only (or immutable) folder a name can be added but never
// renamed or removed: a temporary put there could not be taken away again.
// statx tells without opening the folder, which a folder its user may
// write and search but not read (0300) would refuse; the flags' ioctl is
// for file systems whose statx does not say. Where neither tells (some
// FUSE file systems), the folder counts as an ordinary one.
bool folder_keeps_every_name() {
    constexpr std::uint64_t kKeeping = kAppendOnly | kImmutable;
    KernelStatx folder{};
    if (syscall(SYS_statx, AT_FDCWD, ".", 0, 0U, &folder) == 0 &&
        (folder.attributes_mask & kKeeping) == kKeeping) {
        return (folder.attributes & kKeeping) != 0;
    }
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    int flags = 0;
    // ioctl through syscall: no import (HACKING, "Imports").
    const bool known = syscall(SYS_ioctl, dir, kGetInodeFlags, &flags) == 0;
    (void)close(dir);
    return known && (static_cast<unsigned>(flags) & kKeeping) != 0;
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

// The access list (POSIX ACL) as the kernel stores it, an attribute of the
// inode: set on the new file before it takes the name, it goes with it.
constexpr char kAccessList[] = "system.posix_acl_access";
// The most an attribute can hold (XATTR_SIZE_MAX): every list fits.
constexpr std::size_t kAccessListRoom = 65536;

bool means_no_list(int failure) { return failure == ENODATA || failure == EOPNOTSUPP; }

// The id a user namespace shows for a group (or an owner) it does not map,
// the kernel's overflowgid: in such a namespace, whose it really is cannot
// be told.
constexpr gid_t kOverflowId = 65534;

// What fstatfs says of the proc file system (linux/magic.h).
constexpr unsigned long kProcMagic = 0x9fa0;

// True when the file open as `fd` is on the proc file system. fstatfs
// through syscall: no import (HACKING, "Imports").
bool on_proc(int fd) {
    struct statfs fs {};
    return syscall(SYS_fstatfs, fd, &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == kProcMagic;
}

// True when this process's user namespace is the initial one, where the
// overflow id is a group like any other; false where that cannot be told.
bool in_initial_namespace() {
    const int fd = open("/proc/self/gid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[64] = {};
    // read through syscall: no import.
    const bool read_whole = on_proc(fd) && syscall(SYS_read, fd, text, sizeof text - 1) > 0;
    (void)close(fd);
    return read_whole && is_identity_map(text);
}

// How an unnamed file is given its name.
enum class LinkWay {
    kByDescriptor, // linkat with AT_EMPTY_PATH: no /proc needed
    kThroughProc,  // linkat through /proc/self/fd, checked to be the file itself
};

} // namespace

// What the steps of putting a file in place share, on Linux.
// cppcheck-suppress ctuOneDefinitionRuleViolation
struct PlaceState {
    const char *name = nullptr;
    bool exists = false;  // something stood under the name when the tool looked
    bool regular = false; // ...a regular file, whose rights the new one is judged from
    bool owned = false;   // ...that belongs to the user running the tool
    mode_t old_bits = 0;  // ...its permission bits
    gid_t group = 0;      // ...its group
    int old_fd = -1;      // ...opened once, or -1 where it could not be
    int new_fd = -1;      // the new file, while it is open
    bool unnamed = false; // the new file is an unnamed one
    LinkWay link = LinkWay::kByDescriptor;
    int proc = -1;    // /proc/self/fd, opened once, where the file is named through it
    dev_t device = 0; // the unnamed file's, for the check of a name made through /proc
    ino_t inode = 0;
    bool hidden = false; // a hidden name of the run exists: `temporary`
    char temporary[kTemporaryNameSize] = {};
};

namespace {

// One putting in place a run.
PlaceState placing;

// What the open file `fd` is. Every look at a file goes through fstatat:
// one import for them all (HACKING, "Imports").
bool stat_of(int fd, struct stat &st) { return fstatat(fd, "", &st, AT_EMPTY_PATH) == 0; }

// A number in digits: a descriptor's entry in a table of descriptors, a
// process's folder in /proc.
struct Digits {
    char text[12];
};
Digits digits_of(int fd) {
    Digits digits{};
    char reversed[sizeof digits.text];
    std::size_t count = 0;
    auto number = static_cast<unsigned>(fd); // never negative here
    do {
        reversed[count++] = static_cast<char>('0' + number % 10U);
        number /= 10U;
    } while (number != 0 && count < sizeof reversed - 1);
    for (std::size_t at = 0; at < count; ++at) {
        digits.text[at] = reversed[count - 1 - at];
    }
    return digits;
}

// openat through syscall: no import (HACKING, "Imports").
int open_at(int folder, const char *name, int flags) {
    return static_cast<int>(syscall(SYS_openat, folder, name, flags, 0));
}

// This process's own table of descriptors in the proc file system,
// /proc/PID/fd, opened once, or -1 where it cannot be had: /proc is the
// proc file system, its "self" is this process's number, and the folder
// under that number is the proc file system too. In a root that someone
// else prepared, /proc/self could lead to another process's table, whose
// entries that process may change at will. The entries are magic links:
// each opens what the descriptor of that number holds, never a name.
int open_own_descriptors() {
    const int proc = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return -1;
    }
    // getpid and readlinkat through syscall: no import (HACKING, "Imports").
    const Digits pid = digits_of(static_cast<int>(syscall(SYS_getpid)));
    char self[sizeof pid.text] = {};
    const long length =
        on_proc(proc) ? syscall(SYS_readlinkat, proc, "self", self, sizeof self - 1) : -1;
    bool mine = length > 0;
    for (long at = 0; mine && at <= length; ++at) {
        mine = self[at] == pid.text[at];
    }
    int table = -1;
    if (mine) {
        char path[sizeof pid.text + 3] = {};
        std::size_t at = 0;
        for (; pid.text[at] != '\0'; ++at) {
            path[at] = pid.text[at];
        }
        path[at] = '/';
        path[at + 1] = 'f';
        path[at + 2] = 'd';
        table = open_at(proc, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    (void)close(proc);
    if (table >= 0 && !on_proc(table)) {
        (void)close(table);
        table = -1;
    }
    return table;
}

// True when this process's table of descriptors, `p.proc` (opened by the
// look where it replaces a regular file, else here), gives the unnamed
// file a name: its entry for the file leads to the file itself. Every
// later use goes through that descriptor, so nothing is resolved twice.
bool proc_names_file(PlaceState &p) {
    if (p.proc < 0) {
        p.proc = open_own_descriptors();
    }
    if (p.proc < 0) {
        return false;
    }
    const Digits entry = digits_of(p.new_fd);
    struct stat there {};
    struct stat mine {};
    if (linkat(p.proc, entry.text, AT_FDCWD, ".", AT_SYMLINK_FOLLOW) != 0 && errno == EEXIST &&
        fstatat(p.proc, entry.text, &there, 0) == 0 && stat_of(p.new_fd, mine) &&
        there.st_dev == mine.st_dev && there.st_ino == mine.st_ino) {
        p.device = mine.st_dev;
        p.inode = mine.st_ino;
        return true;
    }
    (void)close(p.proc);
    p.proc = -1;
    return false;
}

// True when the unnamed file can be given a name later, and how: asked
// before any byte is written, by asking for the name "." that every folder
// already has, so that EEXIST means the file itself was found. The kernel
// lets the file's own opener link it by its descriptor from Linux 6.10 on,
// and anyone with CAP_DAC_READ_SEARCH before; else /proc names it.
bool can_name_unnamed(PlaceState &p) {
    if (linkat(p.new_fd, "", AT_FDCWD, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST) {
        p.link = LinkWay::kByDescriptor;
        return true;
    }
    if (proc_names_file(p)) {
        p.link = LinkWay::kThroughProc;
        return true;
    }
    return false;
}

// Gives the unnamed file the name `to`; linkat never replaces. Through
// /proc the new name is checked to be the file itself all the same, and
// goes again where it is not.
bool link_unnamed(const PlaceState &p, const char *to) {
    if (p.link == LinkWay::kByDescriptor) {
        return linkat(p.new_fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0;
    }
    if (linkat(p.proc, digits_of(p.new_fd).text, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0) {
        return false;
    }
    struct stat named {};
    if (fstatat(AT_FDCWD, to, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == p.device &&
        named.st_ino == p.inode) {
        return true;
    }
    (void)unlink(to);
    errno = EPERM;
    return false;
}

// Takes away the file `name` where it is one this run just made and could
// not open: a regular, empty file of this user's. A sandbox that lets files
// be made but opened for writing nowhere (Landlock without its write right)
// makes the name of an O_CREAT open and then refuses the open.
void remove_made(const char *name) {
    struct stat made {};
    if (fstatat(AT_FDCWD, name, &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(made.st_mode) &&
        made.st_size == 0 && made.st_uid == geteuid()) {
        (void)unlink(name);
    }
}

// Makes a named temporary with `mode`, or fails.
bool make_temporary(PlaceState &p, mode_t mode) {
    p.hidden = claim_temporary_name(os_random_bits(), p.temporary, [&](const char *candidate) {
        // O_EXCL creates the file or fails, also where a symbolic link has
        // the name. A standard stream closed at start may lend the file its
        // number: harmless, since nothing is reported while it is open.
        p.new_fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (p.new_fd >= 0) {
            return Claim::kMade;
        }
        if (errno == EEXIST) {
            return Claim::kTaken;
        }
        if (errno == EACCES) {
            remove_made(candidate);
        }
        return Claim::kFailed;
    });
    return p.hidden;
}

// The renameat2 flag that refuses to replace (linux/fs.h).
constexpr unsigned kNoReplace = 1;

// Moves the named temporary to the new name over a reservation: an empty
// file made under the name with O_EXCL, which fails where anything stands
// there, so that a file that appeared meanwhile is never replaced and no
// partial picture ever stands under the name. The finished temporary is
// then renamed over the reservation. Where that fails, the reservation
// goes again while it is still the run's own (the same empty file).
bool move_over_reservation(PlaceState &p) {
    const int reserved = open(p.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (reserved < 0) {
        return false;
    }
    struct stat mine {};
    const bool known = stat_of(reserved, mine);
    (void)close(reserved);
    if (rename(p.temporary, p.name) == 0) {
        return true;
    }
    const int failure = errno;
    struct stat there {};
    if (known && fstatat(AT_FDCWD, p.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == mine.st_dev && there.st_ino == mine.st_ino && there.st_size == 0) {
        (void)unlink(p.name);
    }
    errno = failure;
    return false;
}

// Moves the named temporary to a new name, only where nothing stands there
// now: a file that appeared meanwhile is not the tool's to replace. A file
// system that cannot refuse in the rename (EINVAL) is asked for a hard link
// instead; one that has neither (some FUSE file systems) gets the name
// reserved first.
bool move_to_new_name(PlaceState &p) {
    if (syscall(SYS_renameat2, AT_FDCWD, p.temporary, AT_FDCWD, p.name, kNoReplace) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (linkat(AT_FDCWD, p.temporary, AT_FDCWD, p.name, 0) == 0) {
        (void)unlink(p.temporary);
        return true;
    }
    return (errno == EPERM || errno == EOPNOTSUPP) && move_over_reservation(p);
}

// The permission bits a replacement may have. A picture is data: no
// execute, setuid, setgid or sticky bit is ever carried. The user's own
// file keeps its read and write bits, so a private file stays private.
// Another user's file (one planted in a shared folder, say) could have any
// bits: it passes on only those it shares with a new file's, so that it
// never widens what the user's own file grants. A file that could not be
// opened passes on its owner's bits alone: what else it grants cannot be
// told from one look.
mode_t granted_bits(const PlaceState &p) {
    mode_t bits = p.old_bits & 0666U;
    if (!p.owned) {
        const mode_t mask = umask(0);
        (void)umask(mask);
        bits &= 0666U & ~mask;
    }
    return p.old_fd >= 0 ? bits : bits & 0600U;
}

// The group class cut to what the others were granted too (the group's
// bits and the others' bits both), for entries that grant through it
// unseen: those of an access list the tool cannot see or remove, whose
// mask the group bits are.
mode_t group_as_others(mode_t bits) {
    const mode_t shared = (bits >> 3U) & bits & 07U;
    return (bits & ~070U) | (shared << 3U);
}

// The group class and the others' both cut to what both were granted,
// where the new file cannot keep the old file's group: whoever is in the
// new file's group and not in the old one's was among the others, and
// whoever was in the old group is now among the others.
mode_t shared_by_group_and_others(mode_t bits) {
    const mode_t shared = (bits >> 3U) & bits & 07U;
    return (bits & 0700U) | (shared << 3U) | shared;
}

// True when the old file's group is known for what it is: a group that a
// user namespace shows as its overflow id could be anyone's, so 65534 is
// known only where the namespace is the initial one, which shows every
// group as it is.
bool group_known(const PlaceState &p) { return p.group != kOverflowId || in_initial_namespace(); }

// True when the new file has the old file's group, given or as it was born
// (the user's group, or a setgid folder's, may be the same). The user's own
// file passes its group on, and root may pass any file's; an ordinary user
// over another's file gives none. The kernel judges whether the user may.
bool has_old_group(const PlaceState &p) {
    if (p.old_fd < 0 || !group_known(p)) {
        return false;
    }
    // fchown through syscall: no import (HACKING, "Imports").
    if ((p.owned || geteuid() == 0) &&
        syscall(SYS_fchown, p.new_fd, -1L, static_cast<long>(p.group)) == 0) {
        return true;
    }
    struct stat made {};
    return stat_of(p.new_fd, made) && made.st_gid == p.group;
}

// Gives the new file the old file's access list, or none: whatever list
// the folder's default gave the new file is taken away. A list goes on only
// with the user's own file and its group (its group entries would name
// another's otherwise); another user's list never does: whoever planted
// the file chose it. Returns the bits to set: `bits`; the owner's bits
// alone where the old file has a list that is not carried, or where that
// cannot be told, since the owner's bits alone shut out every entry of a
// list; and the group class cut to the others' where the new file's list
// cannot be taken away (a file system that shows none, over one that
// keeps them), since the group bits are its mask.
mode_t mode_after_list(const PlaceState &p, mode_t bits, bool same_group) {
    static unsigned char list[kAccessListRoom];
    ssize_t size = -1;
    int failure = EBADF;
    if (p.old_fd >= 0) {
        size = fgetxattr(p.old_fd, kAccessList, list, sizeof list);
        failure = errno;
    }
    if (size >= 0 && p.owned && same_group &&
        fsetxattr(p.new_fd, kAccessList, list, static_cast<std::size_t>(size), 0) == 0) {
        return bits;
    }
    const bool none_now = fremovexattr(p.new_fd, kAccessList) == 0 || errno == ENODATA;
    if (size >= 0 || !means_no_list(failure)) {
        return bits & 0600U;
    }
    return none_now ? bits : group_as_others(bits);
}

} // namespace

namespace {

// Opens the regular file that the look holds as `look` (O_PATH, which opens
// nothing) for reading, through that same descriptor: its entry in this
// process's own table of descriptors, kept as `p.proc` for the unnamed
// file's name. What is opened is the file the look saw, whatever has been
// swapped in under the name since. Where no such table can be had, by the
// name again, without following a link, blocking or taking a terminal, and
// checked to be the file the look saw; one swapped in meanwhile (a pipe,
// whose writer that open releases, or a device that someone who may make
// one put there) counts as one that cannot be opened. The kernel grants
// O_NOATIME only to a file's owner, or to one who may act for its owner: a
// file that a user namespace shows with the user's own id, its real owner
// unmapped, opens without it and is another's.
void open_old(PlaceState &p, int look, const struct stat &seen) {
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    p.proc = open_own_descriptors();
    const Digits entry = digits_of(look);
    const auto reopen = [&](int flags) {
        return p.proc >= 0 ? open_at(p.proc, entry.text, kRead | flags)
                           : open(p.name, kRead | O_NOFOLLOW | flags);
    };
    bool own = true;
    int old = reopen(O_NOATIME);
    if (old < 0 && errno == EPERM) {
        own = false;
        old = reopen(0);
    }
    struct stat st = seen;
    if (old >= 0 && p.proc < 0 &&
        (!stat_of(old, st) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)) {
        (void)close(old);
        old = -1;
    }
    if (old >= 0) {
        p.old_fd = old;
        p.owned = own && st.st_uid == geteuid();
        p.old_bits = static_cast<mode_t>(st.st_mode & 0777U);
        p.group = st.st_gid;
    }
}

} // namespace

PlaceState *place_look(const char *name) {
    PlaceState &p = placing;
    p = PlaceState{};
    p.name = name;
    // Looked at through a descriptor that opens nothing (O_PATH), not
    // followed: a device, a pipe or a socket learns nothing of the run (an
    // open would complete a writer's open of a pipe, raise a serial line,
    // arm a watchdog), and takes no file, as a folder takes none.
    const int look = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look < 0) {
        // Nothing there is a new name; a folder that cannot be searched
        // takes no file.
        return errno == ENOENT ? &p : nullptr;
    }
    struct stat seen {};
    const bool known = stat_of(look, seen);
    if (!known || (!S_ISREG(seen.st_mode) && !S_ISLNK(seen.st_mode))) {
        (void)close(look);
        return nullptr;
    }
    p.exists = true;
    if (S_ISREG(seen.st_mode)) {
        // What the new file may grant comes from this one file alone, so
        // that no file swapped in later lends it an owner, a group, bits or
        // a list; a link passes nothing on.
        p.regular = true;
        p.old_bits = static_cast<mode_t>(seen.st_mode & 0777U);
        open_old(p, look, seen);
    }
    (void)close(look);
    return &p;
}

bool place_create(PlaceState &p, Way way) {
    // A file that replaces a regular one is born owner-only, so that no
    // default list of the folder and no group or other bit grants anyone
    // anything before it has its rights; a new name is born as any new
    // file, 0666 less the umask or as the folder's default list says.
    const mode_t mode = p.regular ? 0600 : 0666;
    // A replacement puts a hidden name beside the old one, which the folder
    // must let go again: not an append-only folder, and nothing that would
    // refuse the rename. The name renamed onto itself changes nothing, and
    // the kernel's path security hooks (a sandbox that lets the tool make
    // files but not remove them) judge it before the kernel sees that the
    // two are one file.
    if (p.exists && (folder_keeps_every_name() || rename(p.name, p.name) != 0)) {
        return false;
    }
    if (way == Way::kUnnamed) {
        // An unnamed file in the current directory: until it is linked, no
        // kill can leave it behind.
        p.new_fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (p.new_fd < 0 && errno == EACCES) {
            // The folder refuses writing (no write right, or a sandbox that
            // lets no file be opened for writing): a named temporary would
            // be refused the same way, after its name was made.
            return false;
        }
        if (p.new_fd >= 0 && can_name_unnamed(p)) {
            p.unnamed = true;
            return true;
        }
        if (p.new_fd >= 0) {
            (void)close(p.new_fd);
            p.new_fd = -1;
        }
    }
    // No unnamed files here, or no way to name one: a named temporary, whose
    // hidden name the folder must be able to take away again.
    if (!p.exists && folder_keeps_every_name()) {
        return false;
    }
    os_hold_interruptions();
    return make_temporary(p, mode);
}

bool place_give_rights(PlaceState &p) {
    if (p.regular) {
        mode_t bits = granted_bits(p);
        // Wherever the new file's group is not the old file's, the group
        // and the others get only what both had, so that no one gains by
        // the change of group.
        const bool same_group = has_old_group(p);
        if (!same_group) {
            bits = shared_by_group_and_others(bits);
        }
        // A file system that keeps no modes refuses fchmod; the file was
        // created owner-only, so that is no failure.
        (void)fchmod(p.new_fd, mode_after_list(p, bits, same_group));
    }
    return true;
}

bool place_write(const PlaceState &p, const unsigned char *data, std::size_t length) {
    return write_all(p.new_fd, data, length);
}

// Some file systems would otherwise let a power cut after the rename leave
// an empty file where the old one was. A new name is not flushed: tar, cp
// and unzip flush nothing either, and a batch would take twice as long.
bool place_flush(const PlaceState &p) { return !p.exists || fsync(p.new_fd) == 0; }

namespace {

// Closes the new file. The close is where a delayed write error shows: it
// counts too.
bool close_new_file(PlaceState &p) {
    const bool closed = close(p.new_fd) == 0;
    p.new_fd = -1;
    return closed;
}

// The named temporary, closed, takes the name: renamed over the old entry,
// or moved to a new name only where nothing stands there.
Placed rename_temporary(PlaceState &p) {
    if (!close_new_file(p)) {
        return Placed::kCannotWrite;
    }
    if (!(p.exists ? rename(p.temporary, p.name) == 0 : move_to_new_name(p))) {
        return Placed::kCannotCreate;
    }
    p.hidden = false;
    return Placed::kInPlace;
}

// The unnamed file takes a new name by a link, which never replaces; where
// its close then fails, the name goes again.
Placed link_new_name(PlaceState &p) {
    if (!link_unnamed(p, p.name)) {
        return Placed::kCannotCreate;
    }
    if (!close_new_file(p)) {
        (void)unlink(p.name);
        return Placed::kCannotWrite;
    }
    return Placed::kInPlace;
}

// The unnamed file replaces the old entry: linked under a hidden name
// first, with the signals held, then renamed over it in one step.
Placed link_over_old(PlaceState &p) {
    os_hold_interruptions();
    p.hidden = claim_temporary_name(os_random_bits(), p.temporary, [&](const char *candidate) {
        if (link_unnamed(p, candidate)) {
            return Claim::kMade;
        }
        return errno == EEXIST ? Claim::kTaken : Claim::kFailed;
    });
    if (!p.hidden) {
        return Placed::kCannotCreate;
    }
    if (!close_new_file(p)) {
        return Placed::kCannotWrite;
    }
    if (rename(p.temporary, p.name) != 0) {
        return Placed::kCannotCreate;
    }
    p.hidden = false;
    return Placed::kInPlace;
}

} // namespace

Placed place_give_name(PlaceState &p) {
    if (!p.unnamed) {
        return rename_temporary(p);
    }
    return p.exists ? link_over_old(p) : link_new_name(p);
}

void place_clean_up(PlaceState &p) {
    if (p.new_fd >= 0) {
        (void)close(p.new_fd);
    }
    if (p.old_fd >= 0) {
        (void)close(p.old_fd);
    }
    if (p.proc >= 0) {
        (void)close(p.proc);
    }
    // A hidden name that took the stored name is no longer hidden.
    if (p.hidden) {
        (void)unlink(p.temporary);
    }
    os_release_interruptions();
    p = PlaceState{};
}
