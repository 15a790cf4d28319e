// A Windows command line, UTF-16, as the scanner and the report get it.
#include "text/utf16.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Row {
    const char *name;
    std::vector<std::uint16_t> units; // without the 0
    std::string utf8;
};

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
};
// clang-format on

TEST(Utf16, ToUtf8) {
    for (const Row &row : kRows) {
        std::vector<std::uint16_t> units = row.units;
        units.push_back(0);
        char out[64];
        const std::size_t written = utf16_to_utf8(units.data(), out, sizeof out);
        EXPECT_EQ(std::string(out), row.utf8) << row.name;
        EXPECT_EQ(written, row.utf8.size()) << row.name;
    }
}

// A character that does not fit ends the text, whole characters only.
TEST(Utf16, RoomIsNeverPassed) {
    const std::uint16_t units[] = {'a', 0x00E9, 0xD83D, 0xDE00, 0};
    struct Case {
        std::size_t room;
        std::string utf8;
    };
    for (const Case &c : {Case{1, ""}, Case{2, "a"}, Case{3, "a"}, Case{4, "a\xc3\xa9"},
                          Case{7, "a\xc3\xa9"}, Case{8, "a\xc3\xa9\xf0\x9f\x98\x80"}}) {
        char out[16];
        std::fill(out, out + sizeof out, 'X');
        utf16_to_utf8(units, out, c.room);
        EXPECT_EQ(std::string(out), c.utf8) << c.room;
        EXPECT_EQ(out[c.room], 'X') << c.room << ": wrote past the room";
    }
}

} // namespace
