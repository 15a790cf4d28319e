/*
 * Turns what was found of an input's mark into the mark its picture gets. mark_without_path gives
 * such a finding without a read, in the form mark_given takes. mark_path builds the stream's path
 * and plays no part in that choice.
 */
#include "os/windows_mark.h"

namespace {

// True when the `size` bytes of `mark` hold the line ZoneId=4, its line
// end or the end of what was read after it.
bool names_restricted_zone(const char *mark, std::size_t size) {
    constexpr char kLine[] = "ZoneId=4";
    constexpr std::size_t kLength = sizeof kLine - 1;
    // Adding to `at`, not subtracting from `size`, keeps a size under 8 from wrapping round: the
    // loop then never runs.
    for (std::size_t at = 0; at + kLength <= size; ++at) {
        const bool line_start = at == 0 || mark[at - 1] == '\n';
        bool same = line_start;
        for (std::size_t i = 0; same && i < kLength; ++i) {
            same = mark[at + i] == kLine[i];
        }
        const std::size_t after = at + kLength;
        // The size test comes first, so mark[size] is never read. Text cut off right after the 4
        // counts as a match, while ZoneId=40 does not.
        if (same && (after == size || mark[after] == '\r' || mark[after] == '\n')) {
            return true;
        }
    }
    return false;
}

} // namespace

MarkGiven mark_given(MarkFound found, const char *mark, std::size_t size) {
    switch (found) {
    case MarkFound::kMark:
        return MarkGiven::kSame;
    case MarkFound::kUnreadable:
        return MarkGiven::kInternet;
    case MarkFound::kTooLong:
        return names_restricted_zone(mark, size) ? MarkGiven::kRestricted : MarkGiven::kInternet;
    case MarkFound::kNoMark:
    case MarkFound::kNoStreams:
        break;
    }
    return MarkGiven::kNone;
}

bool keeps_no_streams(Streams streams, bool invalid_name) {
    return streams == Streams::kNone || (streams == Streams::kUnknown && invalid_name);
}

MarkFound mark_without_path(Streams streams) {
    return streams == Streams::kNone ? MarkFound::kNoStreams : MarkFound::kUnreadable;
}

bool mark_path(const wchar_t *file, wchar_t *to, std::size_t room) {
    constexpr std::size_t kStreamLength = sizeof kMarkStream / sizeof kMarkStream[0] - 1;
    std::size_t length = 0;
    while (file[length] != L'\0') {
        ++length;
    }
    // The suffix has 16 characters, so a path of 10 needs room for 27 with the terminator; `to` is
    // untouched on false.
    if (length + kStreamLength + 1 > room) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = file[i];
    }
    for (std::size_t i = 0; i <= kStreamLength; ++i) {
        to[length + i] = kMarkStream[i];
    }
    return true;
}
