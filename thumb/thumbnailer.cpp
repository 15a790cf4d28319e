#include "thumb/thumbnailer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "os/linux_confine.h"
#include "picture/header.h"
#include "thumb/thumbnail.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr char kUsage[] = "Usage: vantrel-thumbnailer -s SIZE INPUT OUTPUT\n";

// A VMS file holds at most its header and a picture of 65,535 bytes; what
// follows is never read.
constexpr std::size_t kLongestInput = kHeaderSize + 65535;
// The decoding child's limits. The time is the whole run's: a service
// waits for its thumbnail.
// The build sets the memory limit: 0, none, under the sanitizers, whose
// runtime holds far more address space than any limit would leave.
constexpr std::size_t kChildMemory = VANTREL_CHILD_MEMORY;
constexpr unsigned kChildCpuSeconds = 2;
constexpr int kDeadlineMs = 2500;
// The largest PNG of a thumbnail: 1024 by 1024 pixels of four bytes,
// stored without compression, and its chunks.
constexpr std::size_t kLongestPng = 8UL * 1024 * 1024;

// What the decoders still read once they are loaded: the system's files.
const char *const kReadable[] = {"/usr", "/etc/ld.so.cache", nullptr};

struct Job {
    const unsigned char *file;
    std::size_t size;
    int edge;
};

void say(const char *reason) { (void)std::fprintf(stderr, "vantrel-thumbnailer: %s\n", reason); }

// The decoders' own warnings would add lines, some with bytes of the input.
void drop_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

bool enter_domain(void *) { return confine_to_reading(kReadable) != Domain::kFailed; }

// The child: limits first, then the decoder, then the domain.
int decode_in_child(int fd, void *context) {
    const Job &job = *static_cast<const Job *>(context);
    g_log_set_default_handler(drop_log, nullptr);
    if (!confine_limits(kChildMemory, kChildCpuSeconds)) {
        say("the decoder could not be confined");
        return kFailure;
    }
    unsigned char *png = nullptr;
    std::size_t size = 0;
    const Thumbnail made =
        make_thumbnail(job.file, job.size, job.edge, enter_domain, nullptr, png, size);
    if (made != Thumbnail::kMade) {
        say(thumbnail_reason(made));
        return kFailure;
    }
    const bool sent = send_whole(fd, png, size);
    g_free(png);
    if (!sent) {
        say("the thumbnail could not be handed over");
        return kFailure;
    }
    return kSuccess;
}

// SIZE: a whole number from 1 to kLargestEdge, digits alone.
bool read_edge(const char *text, int &edge) {
    edge = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9' || edge > kLargestEdge) {
            return false;
        }
        edge = edge * 10 + (*text - '0');
    }
    return edge >= 1 && edge <= kLargestEdge;
}

int write_output(const char *path, const ChildOutput &png) {
    switch (write_whole(path, png.data, png.size)) {
    case Written::kWhole:
        return kSuccess;
    case Written::kOccupied:
        say("the output exists and is not an empty file");
        return kFailure;
    case Written::kCannotOpen:
        say("the output cannot be made");
        return kFailure;
    case Written::kCannotWrite:
        break;
    }
    say("the output cannot be written");
    return kFailure;
}

} // namespace

int run_thumbnailer(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        (void)std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? kSuccess : kFailure;
    }
    int edge = 0;
    if (argc != 5 || std::strcmp(argv[1], "-s") != 0 || !read_edge(argv[2], edge)) {
        (void)std::fputs(kUsage, stderr);
        return kFailure;
    }
    static unsigned char file[kLongestInput];
    Job job{file, 0, edge};
    if (!read_regular(argv[3], file, sizeof file, job.size)) {
        say("the input cannot be read");
        return kFailure;
    }
    ChildOutput png{};
    int status = kFailure;
    switch (run_child(decode_in_child, &job, kDeadlineMs, kLongestPng, png)) {
    case ChildEnd::kSucceeded:
        status = write_output(argv[4], png);
        break;
    case ChildEnd::kFailed:
        break;
    case ChildEnd::kTimedOut:
        say("the decoder took too long");
        break;
    case ChildEnd::kKilled:
        say("the decoder was stopped by a limit or a fault");
        break;
    }
    std::free(png.data);
    return status;
}
