// A Windows command line, UTF-16, as the scanner and the report get it.
#include "text/utf16.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct Row {
    const char *name;
    std::vector<std::uint16_t> units; // without the 0
    std::string utf8;
};
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

// clang-format off
const Row kRows[] = {
    {"ASCII", {'p', 'h', 'o', 't', 'o', '.', 'v', 'm', 's'}, "photo.vms"},
    {"empty", {}, ""},
    {"two bytes: U+00E9 and U+07FF", {0x00E9, 0x07FF}, "\xc3\xa9\xdf\xbf"},
    {"three bytes: U+0800, U+65E5 and U+FFFF", {0x0800, 0x65E5, 0xFFFF},
     "\xe0\xa0\x80\xe6\x97\xa5\xef\xbf\xbf"},
    {"a pair: U+1F600", {0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
    {"the first and last pairs: U+10000 and U+10FFFF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
     "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
    {"a high half alone", {'a', 0xD83D, 'b'}, "a?b"},
    {"a low half alone", {0xDE00, 'c'}, "?c"},
    {"a high half at the end", {'x', 0xDBFF}, "x?"},
    {"two high halves, then a low one", {0xD83D, 0xD83D, 0xDE00}, "?\xf0\x9f\x98\x80"},
    // Where the number of bytes changes, and where the halves end.
    {"the last of one byte and the first of two: U+007F and U+0080", {0x007F, 0x0080},
     "\x7f\xc2\x80"},
    {"just past the halves: U+E000", {0xE000}, "\xee\x80\x80"},
    {"the first low half alone", {0xDC00}, "?"},
    {"the first low half twice: no pair", {0xDC00, 0xDC00}, "??"},
    {"the last high half before a unit that is no low half", {0xDBFF, 0xE000}, "?\xee\x80\x80"},
};
// clang-format on

class Utf16 : public testing::TestWithParam<Row> {};

TEST_P(Utf16, ToUtf8) {
    const Row &row = GetParam();
    std::vector<std::uint16_t> units = row.units;
    units.push_back(0);
    char out[64];
    const std::size_t written = utf16_to_utf8(units.data(), out, sizeof out);
    EXPECT_EQ(std::string(out), row.utf8);
    EXPECT_EQ(written, row.utf8.size());
}

INSTANTIATE_TEST_SUITE_P(Units, Utf16, testing::ValuesIn(kRows), test::RowName{});

// A character that does not fit ends the text, whole characters only; no
// room at all writes nothing, not even the terminator.
struct RoomRow {
    const char *name;
    std::size_t room;
    std::string utf8;
};
void PrintTo(const RoomRow &row, std::ostream *out) { *out << row.name; }
const RoomRow kRoomRows[] = {{"no room", 0, ""},
                             {"room for the terminator", 1, ""},
                             {"one byte", 2, "a"},
                             {"not all of two bytes", 3, "a"},
                             {"two bytes", 4, "a\xc3\xa9"},
                             {"not all of a pair", 7, "a\xc3\xa9"},
                             {"a pair", 8, "a\xc3\xa9\xf0\x9f\x98\x80"}};

class Utf16Room : public testing::TestWithParam<RoomRow> {};

TEST_P(Utf16Room, IsNeverPassed) {
    const RoomRow &row = GetParam();
    const std::uint16_t units[] = {'a', 0x00E9, 0xD83D, 0xDE00, 0};
    char out[16];
    std::fill(out, out + sizeof out, 'X');
    EXPECT_EQ(utf16_to_utf8(units, out, row.room), row.utf8.size());
    EXPECT_EQ(std::string(out, row.room == 0 ? 0 : row.utf8.size()), row.utf8);
    EXPECT_EQ(out[row.room], 'X') << "wrote past the room";
}

INSTANTIATE_TEST_SUITE_P(Units, Utf16Room, testing::ValuesIn(kRoomRows), test::RowName{});

} // namespace
