/*
 * Builds the input the tests give the tool and reads back what a run leaves. A Vms value, altered
 * by chained calls, goes to vms() for the file's bytes and to report() for the text expected of
 * it, so both come from the same fields. Scratch, WorkIn and StderrCapture undo in their
 * destructors what they set up. The working directory and standard error belong to the whole
 * process, so nested objects of the last two must end in the reverse order of their making.
 * Several helpers record a failure with Google Test and return an empty value, so the test runs on
 * after it.
 */
#include "tests/support.h"

#include "picture/extract.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test {

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    // Folders made read-only by a test must be opened up to be emptied.
    chmod(path, 0700);
    // Takes files and empty folders alike, so one callback serves both. A result other than 0
    // makes nftw stop the walk.
    return remove(path);
}

} // namespace

Vms Vms::with_description(std::string text) const {
    // Works on a copy, as its siblings do, so a shared Vms stays as it was and calls can be
    // chained.
    Vms v = *this;
    v.description = std::move(text);
    return v;
}
Vms Vms::with_picture(std::string bytes) const {
    Vms v = *this;
    v.picture = std::move(bytes);
    return v;
}
Vms Vms::with_length(long stored) const {
    Vms v = *this;
    v.length = stored;
    return v;
}
Vms Vms::with_signature(std::string text, char fill) const {
    Vms v = *this;
    v.signature = std::move(text);
    v.filler = fill;
    return v;
}
Vms Vms::with_trailer(std::string bytes) const {
    Vms v = *this;
    v.trailer = std::move(bytes);
    return v;
}

std::string report(const Vms &fields) {
    const long length =
        fields.length < 0 ? static_cast<long>(fields.picture.size()) : fields.length;
    // Only the first blank divides: "image/jpeg photo.jpg" gives "photo.jpg", and a later blank
    // stays in the name. Without a blank the name is empty.
    const std::size_t blank = fields.description.find(' ');
    return report(length, fields.description,
                  blank == std::string::npos ? "" : fields.description.substr(blank + 1));
}

Vms photo(std::size_t length) {
    return Vms{}.with_description("image/jpeg photo.jpg").with_picture(pattern(length));
}

std::string vms(const Vms &fields) {
    std::string file(kHeaderSize, '\0');
    file.replace(0, fields.signature.size(), fields.signature);
    for (std::size_t i = fields.signature.size(); i < kLengthOffset; ++i) {
        file[i] = fields.filler;
    }
    const auto length = static_cast<unsigned long>(
        fields.length < 0 ? static_cast<long>(fields.picture.size()) : fields.length);
    // The length is stored in two bytes, low byte first: 2000 is 0x07D0, so 0xD0 and then 0x07.
    // Higher bits are dropped, so 65536 is stored as 0, while report() prints the number in full.
    file[kLengthOffset] = static_cast<char>(length & 0xFFU);
    file[kLengthOffset + 1] = static_cast<char>((length >> 8U) & 0xFFU);
    file.replace(kDescriptionOffset, fields.description.size(), fields.description);
    // A description too long for the header makes the string grow in the replace above; cutting it
    // back keeps the picture at kHeaderSize.
    file.resize(kHeaderSize);
    return file + fields.picture + fields.trailer;
}

std::string pattern(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // i * 7 alone would repeat every 256 bytes; i / 251 shifts the later blocks. Byte 0 is 0
        // but byte 256 is 1793 & 0xFF = 1, so data moved by a block shows up.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFFU);
    }
    return bytes;
}

std::string temporary_base() {
    const char *tmpdir = std::getenv("TMPDIR");
    // An empty or relative TMPDIR is passed over: a relative path would name another folder once
    // WorkIn changes directory.
    return tmpdir != nullptr && *tmpdir == '/' ? std::string(tmpdir) : std::string("/tmp");
}

// The pointers lead into the strings of words_, so they are taken only after the words have
// reached their final place, and words_ must not change afterwards. The closing null is not part
// of count().
ArgumentVector::ArgumentVector(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string &word : words_) {
        // A plain loop reads more easily here than std::transform.
        // cppcheck-suppress useStlAlgorithm
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
}

std::string source_file(const std::string &relative) {
    const std::string path = std::string(VANTREL_SOURCE_DIR "/") + relative;
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

mode_t current_umask() {
    // The mask can be read only by setting it, so it is 0 for a moment for the whole process; no
    // other thread should be making files then.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string make_unique(const std::string &templ, bool file) {
    // mkstemp and mkdtemp write the chosen name over the X's, so they need a writable copy that
    // ends in a null.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (file) {
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            ADD_FAILURE() << "mkstemp " << templ << ": " << std::strerror(errno);
            return "";
        }
        close(fd);
    } else if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
        return "";
    }
    return name.data();
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    // The mask keeps the set-id and sticky bits too. A result of 0 may also mean a file with no
    // permissions.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777U : 0U;
}

Scratch::Scratch(const std::string &base)
    : path_(make_unique((!base.empty() ? base : temporary_base()) + "/vantrel-test-XXXXXX")) {}

Scratch::~Scratch() {
    if (!path_.empty()) {
        // FTW_DEPTH visits a folder after its contents, since only an empty one can be removed;
        // FTW_PHYS keeps the walk from following links out of the scratch folder.
        nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// Lists one level: a subfolder appears as "/" and its contents take another call with `dir`.
Tree Scratch::tree(const std::string &dir) const {
    Tree entries;
    std::string base = dir.empty() ? path_ : path_ + "/" + dir;
    DIR *d = opendir(base.c_str());
    if (d == nullptr) {
        ADD_FAILURE() << "opendir " << base << ": " << std::strerror(errno);
        return entries;
    }
    // One thread, and readdir_r is deprecated.
    // cppcheck-suppress readdirCalled
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string full = base + "/" + name;
        struct stat st {};
        lstat(full.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof target);
            // readlink adds no closing null, so the length must come from its result.
            entries[name] = "->" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            entries[name] = "/";
        } else if (S_ISFIFO(st.st_mode)) {
            // Told by type alone, since opening a pipe to read it would block until a writer came.
            entries[name] = "|";
        } else if (S_ISCHR(st.st_mode)) {
            entries[name] = "c";
        } else {
            entries[name] = "=" + read_file(full);
        }
    }
    closedir(d);
    return entries;
}

void Scratch::populate(const Tree &entries, const std::string &dir) const {
    std::string base = dir.empty() ? path_ : path_ + "/" + dir;
    // The map goes in name order, so "a" = "/" is made before "a/b" = "=x" and nested entries
    // work. A failed ASSERT leaves the function with the remaining entries not made.
    for (const auto &[name, what] : entries) {
        std::string full = base + "/" + name;
        if (what == "/") {
            ASSERT_EQ(mkdir(full.c_str(), 0755), 0) << full;
        } else if (what == "|") {
            ASSERT_EQ(mkfifo(full.c_str(), 0666), 0) << full;
        } else if (what == "c") {
            ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << full;
        } else if (what.rfind("->", 0) == 0) {
            ASSERT_EQ(symlink(what.c_str() + 2, full.c_str()), 0) << full;
        } else {
            // An empty description is caught here too, as what[0] is then a null character. A lone
            // "=" makes an empty file.
            ASSERT_EQ(what[0], '=') << "bad tree entry for " << name;
            write_file(full, what.substr(1));
        }
    }
}

WorkIn::WorkIn(const std::string &dir) {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) {
        previous_ = here;
    }
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

WorkIn::~WorkIn() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        ADD_FAILURE() << "cannot return to " << previous_;
    }
}

StderrCapture::StderrCapture() {
    // Text buffered before the capture must go to the old standard error, not into the file.
    std::fflush(stderr);
    const std::string name = make_unique(temporary_base() + "/vantrel-stderr-XXXXXX", true);
    file_ = name.empty() ? -1 : open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (file_ < 0) {
        return;
    }
    // The open descriptor keeps the file alive without its name, so nothing is left behind even if
    // the test dies.
    unlink(name.c_str());
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    if (file_ < 0) {
        return {};
    }
    // Flushed before the switch back, or text still buffered would miss the capture.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    off_t at = 0;
    // Descriptor 2 shared this file's offset, which now stands at the end of the text; pread reads
    // from its own position, starting at 0.
    while ((n = pread(file_, chunk, sizeof chunk, at)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    close(file_);
    // Marks the capture as ended, so the destructor's call after an explicit finish() does
    // nothing.
    file_ = -1;
    return text;
}

std::string read_file(const std::string &path) {
    std::string bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return bytes;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, n);
    }
    std::fclose(f);
    return bytes;
}

void write_file(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // A short text may stay in the buffer until the close, so a full disk may show only here.
    EXPECT_EQ(std::fclose(f), 0);
}

std::string report(long length, const std::string &description, const std::string &name) {
    return "This is a DreamKey picture\nIt is " + std::to_string(length) +
           " bytes long\nMime information: \"" + description + "\"\nFilename: \"" + name + "\"\n";
}

std::string identifier(const char *text) {
    std::string name;
    for (const char *p = text; *p != '\0'; ++p) {
        // The cast matters because isalnum is undefined for negative values. "new name, named
        // temporary" becomes "new_name__named_temporary"; rows whose names differ only in
        // punctuation would collide.
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

// Entries are written in the order given, so the caller must sort them. Three entries take 4 + 3 *
// 8 = 28 bytes.
std::string access_list(std::initializer_list<AclEntry> entries) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFFU);
        }
    };
    put(2, 4);
    for (const AclEntry &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}

std::string list_of(const char *path) {
    static char bytes[65536]; // the most an attribute holds
    const ssize_t size = lgetxattr(path, kAccess, bytes, sizeof bytes);
    // ENODATA just means no list; another error fails the test. A link is not followed here,
    // though set_list() does follow one.
    EXPECT_TRUE(size >= 0 || errno == ENODATA) << path << ": " << errno;
    return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

bool set_list(const std::string &path, const char *which, const std::string &list) {
    return setxattr(path.c_str(), which, list.data(), list.size(), 0) == 0;
}

int open_descriptors() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    // One thread, and readdir_r is deprecated.
    // cppcheck-suppress readdirCalled
    while (readdir(dir) != nullptr) {
        // "." and ".." and the descriptor opendir itself holds add the same three to each result,
        // so the difference between two calls is what was opened or closed between them.
        ++count;
    }
    closedir(dir);
    return count;
}

} // namespace test
