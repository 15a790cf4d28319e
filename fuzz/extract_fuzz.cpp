// Feeds whole input files to the extraction in a scratch folder and checks
// what must hold for any input, worked out from its bytes at the offsets the
// header defines: status 0 or 1, nothing made but the stored name, no
// temporary left, and the picture's bytes exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "picture/extract.h"
#include "text/display.h"

namespace {

std::string scratch;
// Where the fuzzer was started: its corpus paths may be relative to it.
int home = -1;

// Aborts the run, so that libFuzzer keeps the input that caused it.
[[noreturn]] void violated(const char *what) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

// What a correct run writes, worked out from the bytes alone: the name after
// the first blank of the description, when there is one.
bool expected_picture(const std::uint8_t *data, std::size_t size, std::string &name,
                      std::string &picture) {
    if (size < kHeaderSize || std::memcmp(data, kSignature, kSignatureSize) != 0) {
        return false;
    }
    std::size_t length = data[kLengthOffset] + 256U * data[kLengthOffset + 1];
    if (length == 0 || size - kHeaderSize < length) {
        return false;
    }
    const char *description = reinterpret_cast<const char *>(data + kDescriptionOffset);
    std::string text(description, strnlen(description, kDescriptionSize));
    std::size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        return false;
    }
    name = text.substr(blank + 1);
    // Hidden names (".", ".." and the tool's own temporaries among them),
    // names a later shell line takes as options, paths and names that hold
    // a control (the display rule's, tested on its own) are refused.
    if (name.empty() || name[0] == '.' || name[0] == '-' ||
        name.find_first_of("/\\:") != std::string::npos || holds_control(name.c_str())) {
        return false;
    }
    picture.assign(reinterpret_cast<const char *>(data + kHeaderSize), length);
    return true;
}

std::string read_all(const char *name) {
    std::string bytes;
    std::FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        violated("the new file cannot be read back");
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, n);
    }
    std::fclose(f);
    return bytes;
}

} // namespace

// The scratch folder is emptied after every input, so only it remains.
void remove_scratch() { (void)rmdir(scratch.c_str()); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantrel-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        violated("no scratch folder");
    }
    scratch = templ;
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || std::atexit(remove_scratch) != 0) {
        violated("no way back to the starting folder");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::FILE *input = std::tmpfile();
    if (input == nullptr || std::fwrite(data, 1, size, input) != size) {
        violated("no input stream");
    }
    std::rewind(input);
    // Only the extraction runs in the scratch folder; libFuzzer reads and
    // writes its corpus from where it was started.
    if (chdir(scratch.c_str()) != 0) {
        violated("cannot enter the scratch folder");
    }
    int status = extract_picture(input);
    if (status != 0 && status != 1) {
        violated("status is neither 0 nor 1");
    }

    std::string name;
    std::string picture;
    bool expected = expected_picture(data, size, name, picture);
    DIR *dir = opendir(".");
    int entries = 0;
    // One thread, and readdir_r is deprecated.
    // cppcheck-suppress readdirCalled
    while (dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        ++entries;
        if (!expected || name != e->d_name) {
            violated("a file appeared under another name than the stored one");
        }
        if (read_all(e->d_name) != picture) {
            violated("the new file does not hold the picture");
        }
        if (status != 0) {
            violated("a file appeared, yet the run failed");
        }
        unlink(e->d_name);
    }
    closedir(dir);
    if (expected && entries != 1) {
        violated("a valid picture was not written");
    }
    if (fchdir(home) != 0) {
        violated("cannot return to the starting folder");
    }
    return 0;
}
