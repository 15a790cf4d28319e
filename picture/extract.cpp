#include "picture/extract.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

namespace {

// The VMS header block is read as one block; the picture data follows it.
constexpr std::size_t kHeaderSize = 704;
constexpr char kSignature[] = "DK Picture";
constexpr std::size_t kSignatureSize = sizeof kSignature - 1;
// The picture length is an unsigned 16-bit number, stored low byte first.
constexpr std::size_t kLengthOffset = 652;
// The description is the MIME information, "type name", NUL-terminated
// unless it fills the whole field.
constexpr std::size_t kDescriptionOffset = 656;
constexpr std::size_t kDescriptionSize = 48;

static_assert(kDescriptionOffset + kDescriptionSize == kHeaderSize,
              "the description ends the header block");

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Room for the description as text: all of its bytes and a terminator.
using Text = char[kDescriptionSize + 1];

// Copies `from` with every control byte (below 0x20, and DEL) shown as '?', so
// that a crafted header can neither move the terminal nor forge a line.
// Returns `to`.
const char *printable(const char *from, Text &to) {
    std::size_t i = 0;
    for (; from[i] != '\0' && i < kDescriptionSize; ++i) {
        auto byte = static_cast<unsigned char>(from[i]);
        to[i] = byte < 0x20 || byte == 0x7F ? '?' : from[i];
    }
    to[i] = '\0';
    return to;
}

int fail_output_open(const char *name) {
    Text shown;
    std::fprintf(stderr, "Failed to open \"%s\" for output.\n", printable(name, shown));
    return kFailure;
}

int fail_write() {
    std::fprintf(stderr, "Failed to write image data.\n");
    return kFailure;
}

// The name must stay a plain file in the current directory: no path, nothing
// a system would read as a directory or a drive.
bool is_plain_name(const char *name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strpbrk(name, "/\\:") == nullptr;
}

// Writes the picture to a temporary file and renames it over `name` only once
// it is whole and closed, so that a failure leaves any file of that name as
// it was and nothing new behind.
int write_picture(const char *name, const unsigned char *picture, std::size_t length) {
    if (!is_plain_name(name)) {
        return fail_output_open(name);
    }
    char temporary[kTemporaryNameSize];
    std::FILE *output = os_create_temporary(temporary);
    if (output == nullptr) {
        return fail_output_open(name);
    }
    // Unbuffered, the picture goes out in one write.
    std::setvbuf(output, nullptr, _IONBF, 0);
    bool written = std::fwrite(picture, 1, length, output) == length;
    // The close is where a delayed write error shows: it counts too.
    written = std::fclose(output) == 0 && written;
    if (!written) {
        std::remove(temporary);
        return fail_write();
    }
    if (!os_replace_file(temporary, name)) {
        std::remove(temporary);
        return fail_output_open(name);
    }
    return kSuccess;
}

} // namespace

int extract_picture(std::FILE *input) {
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, input) != kHeaderSize) {
        std::fclose(input);
        std::fprintf(stderr, "Failed to read VMS header.\n");
        return kFailure;
    }
    if (std::memcmp(header, kSignature, kSignatureSize) != 0) {
        std::fclose(input);
        std::fprintf(stderr, "This is either not a DreamKey picture, or it has not been "
                             "converted into a .vms file\n");
        return kSuccess;
    }
    std::fprintf(stderr, "This is a DreamKey picture\n");

    const std::size_t length =
        header[kLengthOffset] + 256U * static_cast<std::size_t>(header[kLengthOffset + 1]);
    std::fprintf(stderr, "It is %d bytes long\n", static_cast<int>(length));

    Text mime;
    std::memcpy(mime, header + kDescriptionOffset, kDescriptionSize);
    mime[kDescriptionSize] = '\0';
    Text shown;
    std::fprintf(stderr, "Mime information: \"%s\"\n", printable(mime, shown));

    // The name follows the first blank; without a blank there is no name.
    const char *blank = std::strchr(mime, ' ');
    const char *name = blank != nullptr ? blank + 1 : "";
    std::fprintf(stderr, "Filename: \"%s\"\n", printable(name, shown));

    // An empty picture gets no buffer, and fails as if memory had run out.
    auto *picture = length == 0 ? nullptr : static_cast<unsigned char *>(std::malloc(length));
    int status = kSuccess;
    if (picture == nullptr) {
        std::fprintf(stderr, "Out of memory!\n");
        status = kFailure;
    } else if (std::fread(picture, 1, length, input) != length) {
        std::fprintf(stderr, "Failed to read %d bytes from DCI file.\n", static_cast<int>(length));
        status = kFailure;
    }
    // Closed before the output exists, so that the picture may replace the
    // very file it came from on any system.
    std::fclose(input);
    if (status == kSuccess) {
        status = write_picture(name, picture, length);
    }
    std::free(picture);
    return status;
}
