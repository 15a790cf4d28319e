#include "picture/extract.h"

#include <cstddef>
#include <cstdlib>

#include "picture/names.h"
#include "place/place.h"
#include "text/display.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

using Text = Description;

// The header's text as the report shows it: no byte of it may drive the
// terminal or forge a line. Returns `to`.
const char *shown(const char *text, Text &to) { return displayable(text, &to[0]); }

int fail_output_open(const char *name) {
    Text text;
    (void)std::fprintf(stderr, "Failed to open \"%s\" for output.\n", shown(name, text));
    return kFailure;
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

// What the input holds, once read: its header, and the picture in a buffer
// of its own.
struct Picture {
    Header header;
    unsigned char *data;
};

// Reads the header block and the picture, with their report lines. True
// when the input held a picture, now in `picture`, to be written; else
// `status` is what the run ends with.
bool read_picture(std::FILE *input, Picture &picture, int &status) {
    status = kFailure;
    unsigned char block[kHeaderSize];
    if (std::fread(block, 1, kHeaderSize, input) != kHeaderSize) {
        (void)std::fprintf(stderr, "Failed to read VMS header.\n");
        return false;
    }
    Header &fields = picture.header;
    if (!read_header(block, fields)) {
        (void)std::fprintf(stderr, "This is either not a DreamKey picture, or it has not been "
                                   "converted into a .vms file\n");
        status = kSuccess;
        return false;
    }
    (void)std::fprintf(stderr, "This is a DreamKey picture\n");
    (void)std::fprintf(stderr, "It is %d bytes long\n", static_cast<int>(fields.length));
    Text text;
    (void)std::fprintf(stderr, "Mime information: \"%s\"\n", shown(fields.description, text));
    (void)std::fprintf(stderr, "Filename: \"%s\"\n", shown(fields.name, text));

    // An empty picture gets no buffer, and fails as if memory had run out.
    if (fields.length != 0) {
        picture.data = static_cast<unsigned char *>(std::malloc(fields.length));
    }
    if (picture.data == nullptr) {
        (void)std::fprintf(stderr, "Out of memory!\n");
        return false;
    }
    if (std::fread(picture.data, 1, fields.length, input) != fields.length) {
        (void)std::fprintf(stderr, "Failed to read %d bytes from DCI file.\n",
                           static_cast<int>(fields.length));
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
        status = write_picture(picture.header.name, picture.data, picture.header.length);
    }
    std::free(picture.data);
    return status;
}
