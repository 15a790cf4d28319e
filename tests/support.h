// Fixtures shared by the tests: VMS files built from a few fields, scratch
// folders described as text, and standard error captured.
#ifndef VANTREL_TESTS_SUPPORT_H
#define VANTREL_TESTS_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

// The banner, the first line of every run. Each file that includes this
// has its own, made before its own constants, which may be made from it.
const std::string kBanner = "Vantrel v" VANTREL_VERSION " by Halvek <halvek@example.org>\n";

// The fields of a VMS file that the tool reads; everything else is zero.
struct Vms {
    std::string signature = "DK Picture";
    std::string description = "image/png photo.png";
    std::string picture = "PNG-bytes";
    // The stored length; negative means the size of `picture`.
    long length = -1;
    // Bytes after the picture.
    std::string trailer;
    // Bytes for offsets 10 to 651, which the tool never reads.
    char filler = '\0';

    // The same fields with one of them changed.
    Vms with_description(std::string text) const;
    Vms with_picture(std::string bytes) const;
    Vms with_length(long stored) const;
    Vms with_signature(std::string text, char fill = '\0') const;
    Vms with_trailer(std::string bytes) const;
};

// The whole file.
std::string vms(const Vms &fields);

// The photo the tests extract: "image/jpeg photo.jpg", and `length` bytes of
// pattern() as its picture.
Vms photo(std::size_t length);

// The report lines of a picture, up to the file name line: from the values
// shown (the length, the description and the name as the report prints
// them), or from a Vms's fields (the stored length, the description, and
// the name after its first blank; for descriptions that hold nothing to
// mask and no NUL).
std::string report(long length, const std::string &description, const std::string &name);
std::string report(const Vms &fields);

// `count` bytes that differ from one position to the next.
std::string pattern(std::size_t count);

// What a folder holds, one entry a name: "=BYTES" is a regular file with
// those bytes, "->TARGET" a symbolic link, "/" a directory, "|" a named
// pipe, "c" a character device (the null device's numbers; root makes it).
using Tree = std::map<std::string, std::string>;

// A fresh folder under `base` (by default TMPDIR, or /tmp), removed with
// all it holds when the object goes.
class Scratch {
public:
    explicit Scratch(const std::string &base = "");
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }
    // The folder as a Tree; `dir` is relative to it.
    Tree tree(const std::string &dir = "") const;
    void populate(const Tree &entries, const std::string &dir = "") const;

private:
    std::string path_;
};

// Makes the process's working directory `dir` for the object's life.
class WorkIn {
public:
    explicit WorkIn(const std::string &dir);
    ~WorkIn();
    WorkIn(const WorkIn &) = delete;
    WorkIn &operator=(const WorkIn &) = delete;

private:
    std::string previous_;
};

// Collects what this process writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Ends the capture, restores standard error, and returns what was written.
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The folder for the tests' scratch files: TMPDIR where it names one, else
// /tmp, as every program that honours TMPDIR does.
std::string temporary_base();

// An argument vector for exec, as the scanner and execv take it: the words,
// and a null after them.
class ArgumentVector {
public:
    explicit ArgumentVector(std::vector<std::string> words);
    ArgumentVector(const ArgumentVector &) = delete;
    ArgumentVector &operator=(const ArgumentVector &) = delete;
    char *const *get() const { return pointers_.data(); }
    int count() const { return static_cast<int>(words_.size()); }

private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

// The path of `relative` in the source tree, or "" where this user cannot
// read it (a clone in a folder only its owner may enter, run as nobody).
std::string source_file(const std::string &relative);

// The process's umask, left as it was.
mode_t current_umask();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// The permission bits of `path` (not followed), or 0 where it is missing.
mode_t mode_of(const std::string &path);

// Makes a folder (or, with `file`, an empty file) from `templ`, whose
// name ends in XXXXXX, and returns its path, "" on a failure (reported).
std::string make_unique(const std::string &templ, bool file = false);

// How many descriptors this process has open, or -1 where /proc cannot tell.
int open_descriptors();

// Names a parameterised test after its row's `name`, letters and digits only.
std::string identifier(const char *text);
struct RowName {
    template <typename Info> std::string operator()(const Info &info) const {
        return identifier(info.param.name);
    }
};

// A POSIX access list as the kernel stores it in an attribute: a version,
// then each entry's tag, permissions and id, low byte first, sorted by tag.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFFU;
constexpr char kAccess[] = "system.posix_acl_access";
constexpr char kDefault[] = "system.posix_acl_default";

std::string access_list(std::initializer_list<AclEntry> entries);
// The file's access list, "" for none.
std::string list_of(const char *path);
// Sets the list `which` (kAccess or kDefault) of `path`; false where the
// file system keeps none.
bool set_list(const std::string &path, const char *which, const std::string &list);

} // namespace test

#endif
