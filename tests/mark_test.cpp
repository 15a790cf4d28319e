// The Mark of the Web a picture takes from its input on Windows: what it
// gets for what reading the input's mark found, and the stream's path. Plain
// code, which every host checks.
#include "os/windows_mark.h"

#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct GivenRow {
    const char *name;
    const char *mark; // what was read of it
    MarkFound found;
    MarkGiven given;
};

// clang-format off
const GivenRow kGivenRows[] = {
    {"a mark, read whole", "[ZoneTransfer]\r\nZoneId=3\r\n", MarkFound::kMark, MarkGiven::kSame},
    {"no such stream", "", MarkFound::kNoMark, MarkGiven::kNone},
    {"a file system without streams", "", MarkFound::kNoStreams, MarkGiven::kNone},
    // A mark held open elsewhere: the Internet zone, not none.
    {"a mark that cannot be read", "", MarkFound::kUnreadable, MarkGiven::kInternet},
    // Too long to carry: never less strict than it was.
    {"too long, the Restricted zone", "[ZoneTransfer]\r\nZoneId=4\r\nReferrerUrl=https://x/", MarkFound::kTooLong, MarkGiven::kRestricted},
    {"too long, ZoneId=4 last", "[ZoneTransfer]\nZoneId=4", MarkFound::kTooLong, MarkGiven::kRestricted},
    {"too long, the Internet zone", "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://x/", MarkFound::kTooLong, MarkGiven::kInternet},
    {"too long, no zone read", "[ZoneTransfer]\r\nHostUrl=https://x/", MarkFound::kTooLong, MarkGiven::kInternet},
    {"too long, ZoneId=4 inside a line", "HostUrl=https://x/?ZoneId=4\r\n", MarkFound::kTooLong, MarkGiven::kInternet},
    {"too long, ZoneId=40", "[ZoneTransfer]\r\nZoneId=40\r\n", MarkFound::kTooLong, MarkGiven::kInternet},
    {"too long, ZoneId=4 first", "ZoneId=4\r\nHostUrl=https://x/", MarkFound::kTooLong, MarkGiven::kRestricted},
    {"too long, ZoneId=4 but for its first letter", "[ZoneTransfer]\r\nXoneId=4\r\n", MarkFound::kTooLong, MarkGiven::kInternet},
    {"unreadable, ZoneId=4 is not looked at", "ZoneId=4\r\n", MarkFound::kUnreadable, MarkGiven::kInternet},
    // The marks the tool writes in place of one, read back as the zone they stand for.
    {"the Restricted mark, read too long", kRestrictedMark, MarkFound::kTooLong, MarkGiven::kRestricted},
    {"the Internet mark, read too long", kInternetMark, MarkFound::kTooLong, MarkGiven::kInternet},
};
// clang-format on

void PrintTo(const GivenRow &row, std::ostream *out) { *out << row.name; }

class MarkGivenFor : public testing::TestWithParam<GivenRow> {};

TEST_P(MarkGivenFor, WhatThePictureGets) {
    const GivenRow &row = GetParam();
    EXPECT_EQ(mark_given(row.found, row.mark, std::string(row.mark).size()), row.given);
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkGivenFor, testing::ValuesIn(kGivenRows), test::RowName{});

// Whether a file system counts as one that keeps no streams: by its
// volume's flags, or, where they cannot be asked (SMB), by how opening a
// stream failed; and what a disk input without a path gives.
struct StreamsRow {
    const char *name;
    Streams streams;
    bool invalid_name; // the stream's open failed with ERROR_INVALID_NAME
    bool keeps_none;
    MarkFound without_path;
};

// clang-format off
const StreamsRow kStreamsRows[] = {
    {"streams kept, any failure", Streams::kKept, false, false, MarkFound::kUnreadable},
    {"streams kept, even an invalid name", Streams::kKept, true, false, MarkFound::kUnreadable},
    {"no streams by the flags", Streams::kNone, false, true, MarkFound::kNoStreams},
    {"unknown, the open fails as without streams", Streams::kUnknown, true, true,
     MarkFound::kUnreadable},
    {"unknown, any other failure", Streams::kUnknown, false, false, MarkFound::kUnreadable},
};
// clang-format on

void PrintTo(const StreamsRow &row, std::ostream *out) { *out << row.name; }

class MarkStreams : public testing::TestWithParam<StreamsRow> {};

TEST_P(MarkStreams, NoMarkOnlyWhereNoneCanBeKept) {
    const StreamsRow &row = GetParam();
    EXPECT_EQ(keeps_no_streams(row.streams, row.invalid_name), row.keeps_none);
    EXPECT_EQ(mark_without_path(row.streams), row.without_path);
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkStreams, testing::ValuesIn(kStreamsRows), test::RowName{});

struct PathRow {
    const char *name;
    const wchar_t *file; // as the input's handle tells it
    std::size_t room;
    const wchar_t *path; // the mark's, or null where it does not fit
};

// clang-format off
const PathRow kPathRows[] = {
    {"a full path", L"\\\\?\\C:\\Users\\me\\photo.vms", 64,
     L"\\\\?\\C:\\Users\\me\\photo.vms:Zone.Identifier"},
    // Typed as it stands, "v:Zone.Identifier" would be drive V:.
    {"a one-letter name", L"\\\\?\\C:\\in\\v", 64, L"\\\\?\\C:\\in\\v:Zone.Identifier"},
    {"a volume without a letter", L"\\\\?\\Volume{0a1b}\\v.vms", 64,
     L"\\\\?\\Volume{0a1b}\\v.vms:Zone.Identifier"},
    {"just fits", L"ab", 19, L"ab:Zone.Identifier"},
    {"one short", L"ab", 18, nullptr},
};
// clang-format on

void PrintTo(const PathRow &row, std::ostream *out) { *out << row.name; }

class MarkPath : public testing::TestWithParam<PathRow> {};

TEST_P(MarkPath, StreamOfTheInput) {
    const PathRow &row = GetParam();
    // Room that holds no terminator of its own, so that the path must end itself.
    wchar_t to[64];
    std::fill(std::begin(to), std::end(to), L'x');
    const bool fits = mark_path(row.file, to, row.room);
    EXPECT_EQ(fits, row.path != nullptr);
    if (fits && row.path != nullptr) {
        const wchar_t *const end = std::find(std::cbegin(to), std::cend(to), L'\0');
        EXPECT_EQ(std::wstring(std::cbegin(to), end), std::wstring(row.path));
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkPath, testing::ValuesIn(kPathRows), test::RowName{});

} // namespace
