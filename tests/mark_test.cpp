// The Mark of the Web a picture takes from its input on Windows: what it
// gets for what reading the input's mark found, and the stream's path. Plain
// code, which every host checks.
#include "os/mark.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct GivenRow {
    const char *name;
    MarkFound found;
    MarkGiven given;
};

const GivenRow kGivenRows[] = {
    {"a mark, read whole", MarkFound::kMark, MarkGiven::kSame},
    {"no such stream", MarkFound::kNoMark, MarkGiven::kNone},
    {"a file system without streams", MarkFound::kNoStreams, MarkGiven::kNone},
    // A mark held open elsewhere, or too long: the Internet zone, not none.
    {"a mark that cannot be read", MarkFound::kUnreadable, MarkGiven::kInternet},
};

void PrintTo(const GivenRow &row, std::ostream *out) { *out << row.name; }

class MarkGivenFor : public testing::TestWithParam<GivenRow> {};

TEST_P(MarkGivenFor, WhatThePictureGets) {
    const GivenRow &row = GetParam();
    EXPECT_EQ(mark_given(row.found), row.given);
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkGivenFor, testing::ValuesIn(kGivenRows), test::RowName{});

TEST(Mark, InternetZone) {
    EXPECT_EQ(std::string(kInternetMark), "[ZoneTransfer]\r\nZoneId=3\r\n");
}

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
    wchar_t to[64] = {};
    const bool fits = mark_path(row.file, to, row.room);
    EXPECT_EQ(fits, row.path != nullptr);
    if (fits && row.path != nullptr) {
        EXPECT_EQ(std::wstring(to), std::wstring(row.path));
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkPath, testing::ValuesIn(kPathRows), test::RowName{});

} // namespace
