#include "picture/extract.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "picture/names.h"
#include "place/place.h"
#include "text/display.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Room for the description as text: all of its bytes and a terminator.
using Text = char[kDescriptionSize + 1];

// The header's text as the report shows it: no byte of it may drive the
// terminal or forge a line. Returns `to`.
const char *shown(const char *text, Text &to) { return displayable(text, &to[0]); }

int fail_output_open(const char *name) {
    Text text;
    (void)std::fprintf(stderr, "Failed to open \"%s\" for output.\n", shown(name, text));
    return kFailure;
}

// The first byte of `text` that is one of `set`, or null: a loop over at
// most 48 bytes rather than strpbrk, an import (HACKING, "Imports").
const char *first_of(const char *text, const char *set) {
    for (; *text != '\0'; ++text) {
        for (const char *s = set; *s != '\0'; ++s) {
            if (*text == *s) {
                return text;
            }
        }
    }
    return nullptr;
}

// Puts the picture under `name`, whole or not at all: a failure leaves any
// file of that name as it was and nothing new behind.
int write_picture(const char *name, const unsigned char *picture, std::size_t length) {
    // The name must stay one plain, visible file in the current directory.
    if (is_refused(name)) {
        return fail_output_open(name);
    }
    switch (place_file(name, picture, length)) {
    case Placed::kInPlace:
        return kSuccess;
    case Placed::kCannotWrite:
        (void)std::fprintf(stderr, "Failed to write image data.\n");
        return kFailure;
    case Placed::kCannotCreate:
        break;
    }
    return fail_output_open(name);
}

// What the input holds, once read: the description as text, the name within
// it, and the picture in a buffer of its own.
struct Picture {
    Text mime;
    const char *name;
    unsigned char *data;
    std::size_t length;
};

// Reads the header block and the picture, with their report lines. True
// when the input held a picture, now in `picture`, to be written; else
// `status` is what the run ends with.
bool read_picture(std::FILE *input, Picture &picture, int &status) {
    status = kFailure;
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, input) != kHeaderSize) {
        (void)std::fprintf(stderr, "Failed to read VMS header.\n");
        return false;
    }
    if (std::memcmp(header, kSignature, kSignatureSize) != 0) {
        (void)std::fprintf(stderr, "This is either not a DreamKey picture, or it has not been "
                                   "converted into a .vms file\n");
        status = kSuccess;
        return false;
    }
    (void)std::fprintf(stderr, "This is a DreamKey picture\n");

    picture.length =
        header[kLengthOffset] + 256U * static_cast<std::size_t>(header[kLengthOffset + 1]);
    (void)std::fprintf(stderr, "It is %d bytes long\n", static_cast<int>(picture.length));

    std::memcpy(picture.mime, header + kDescriptionOffset, kDescriptionSize);
    picture.mime[kDescriptionSize] = '\0';
    Text text;
    (void)std::fprintf(stderr, "Mime information: \"%s\"\n", shown(picture.mime, text));

    // The name follows the first blank; without a blank there is no name.
    const char *blank = first_of(picture.mime, " ");
    picture.name = blank != nullptr ? blank + 1 : "";
    (void)std::fprintf(stderr, "Filename: \"%s\"\n", shown(picture.name, text));

    // An empty picture gets no buffer, and fails as if memory had run out.
    if (picture.length != 0) {
        picture.data = static_cast<unsigned char *>(std::malloc(picture.length));
    }
    if (picture.data == nullptr) {
        (void)std::fprintf(stderr, "Out of memory!\n");
        return false;
    }
    if (std::fread(picture.data, 1, picture.length, input) != picture.length) {
        (void)std::fprintf(stderr, "Failed to read %d bytes from DCI file.\n",
                           static_cast<int>(picture.length));
        return false;
    }
    return true;
}

} // namespace

int extract_picture(std::FILE *input) {
    Picture picture{};
    int status = kFailure;
    const bool read = read_picture(input, picture, status);
    // Closed before the output exists, so that the picture may replace the
    // very file it came from on any system. Nothing was written to it, so
    // its close has nothing to report.
    (void)std::fclose(input);
    if (read) {
        status = write_picture(picture.name, picture.data, picture.length);
    }
    std::free(picture.data);
    return status;
}
