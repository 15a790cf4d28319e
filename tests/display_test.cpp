// The display rule for text from outside, and the UTF-8 test beneath it.
#include "text/display.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct DisplayRow {
    const char *name;
    std::string text;
    std::string shown;
};
void PrintTo(const DisplayRow &row, std::ostream *out) { *out << row.name; }

// clang-format off
const DisplayRow kDisplay[] = {
    {"plain ASCII", "image/png photo.png", "image/png photo.png"},
    {"every C0 control and DEL", std::string("a\x01\x1b[2J\x1f\x7f" "b"), "a??[2J??b"},
    {"two-byte characters", "caf\xc3\xa9.png", "caf\xc3\xa9.png"},
    {"three-byte characters", "\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.png",
     "\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.png"},
    {"four-byte character", "\xf0\x9f\x98\x80.png", "\xf0\x9f\x98\x80.png"},

    // The first and last printable character of each length, and the bytes
    // just past each limit.
    {"one byte: blank and tilde", " ~", " ~"},
    {"one byte: just past, 0x1F and 0x7F", "\x1f\x7f", "??"},
    {"two bytes: U+00A0 and U+07FF", "\xc2\xa0\xdf\xbf", "\xc2\xa0\xdf\xbf"},
    {"two bytes: just past, U+009F and an overlong U+007F", "\xc2\x9f\xc1\xbf", "????"},
    {"three bytes: U+0800 and U+FFFF", "\xe0\xa0\x80\xef\xbf\xbf", "\xe0\xa0\x80\xef\xbf\xbf"},
    {"three bytes: just past, an overlong U+07FF", "\xe0\x9f\xbf", "???"},
    {"four bytes: U+10000 and U+10FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
     "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
    {"four bytes: just past, an overlong U+FFFF and U+110000", "\xf0\x8f\xbf\xbf\xf4\x90\x80\x80",
     "????????"},

    {"lone continuation byte 0x80", "\x80", "?"},
    {"U+00C0 to U+00DF, the first lead byte that starts no overlong", "\xc3\x80\xc3\x9f",
     "\xc3\x80\xc3\x9f"},
    {"U+D7FF and U+E000, around the surrogates", "\xed\x9f\xbf\xee\x80\x80",
     "\xed\x9f\xbf\xee\x80\x80"},
    {"U+DFFF, the last surrogate", "\xed\xbf\xbf", "???"},
    {"U+40000 to U+7FFFF", "\xf1\x80\x80\x80\xf1\xbf\xbf\xbf", "\xf1\x80\x80\x80\xf1\xbf\xbf\xbf"},
    {"starts with a character that is not ASCII", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    {"no lead byte before three continuation bytes", "\xf8\x80\x80\x80", "????"},
    // Bytes that would read as U+10000 were their first byte a lead.
    {"F8 before what would be U+10000", "\xf8\x90\x80\x80", "????"},
    {"a continuation byte before what would be U+10000", "\x80\x90\x80\x80", "????"},
    {"lone 8-bit CSI", "\x9b" "2J.png", "?2J.png"},
    {"UTF-8 encoded C1 controls", "\xc2\x80\xc2\x9b" "2J\xc2\x9f", "????2J??"},
    {"lone 0xFF and 0xFE", "\xff\xfe.png", "??.png"},
    {"overlong slash", "\xc0\xaf\xe0\x80\xaf", "?????"},
    {"surrogate", "\xed\xa0\x80.png", "???.png"},
    {"past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80", "????????"},
    {"cut short by a plain byte", "\xe6\x97x\xf0\x9f\x98", "??x???"},
    {"cut short by the end", "ok\xe6", "ok?"},
    {"stray continuation bytes", "\x80\xbf" "a", "??a"},
    {"empty", "", ""},

    // Characters that make a name read as another, or forge a line.
    {"right-to-left override", "photo\xe2\x80\xaegnp.exe", "photo???gnp.exe"},
    {"Arabic letter mark", "a\xd8\x9c" "b", "a??b"},
    {"left-to-right and right-to-left marks", "\xe2\x80\x8e\xe2\x80\x8f", "??????"},
    {"embeddings and overrides, U+202A to U+202E",
     "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", "???????????????"},
    {"isolates, U+2066 to U+2069", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
     "????????????"},
    {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a???b???"},
    // Their neighbours show: the joiner that emoji need, the narrow no-break
    // space, the Arabic semicolon, and the code points just outside each run.
    {"neighbours of the bidi controls",
     "\xe2\x80\x8d\xe2\x80\xaf\xd8\x9b\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\xa7\xe2\x80\x90",
     "\xe2\x80\x8d\xe2\x80\xaf\xd8\x9b\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\xa7\xe2\x80\x90"},
};
// clang-format on

class Display : public testing::TestWithParam<DisplayRow> {};

TEST_P(Display, Rule) {
    const DisplayRow &row = GetParam();
    std::vector<char> out(row.text.size() + 1, 'X');
    EXPECT_EQ(std::string(displayable(row.text.c_str(), out.data())), row.shown);
    // In place, as the command line's operand is shown.
    std::string in_place = row.text;
    EXPECT_EQ(std::string(displayable(in_place.data(), in_place.data())), row.shown) << "in place";
}

INSTANTIATE_TEST_SUITE_P(Texts, Display, testing::ValuesIn(kDisplay), test::RowName{});

// Whether a name is UTF-8 at all, which Windows needs to store it as given.
// Controls are UTF-8 too: what may be shown is the display rule's matter.
struct Utf8Row {
    const char *name;
    const char *text;
    bool valid;
};
void PrintTo(const Utf8Row &row, std::ostream *out) { *out << row.name; }
// clang-format off
const Utf8Row kUtf8[] = {
    {"ASCII", "photo.png", true},
    {"two, three and four bytes", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", true},
    {"controls of each length", "\x1b\xc2\x9b\xe2\x80\xae", true},
    {"DEL, the last byte of one", "\x7f", true},
    {"U+0080, the first of two bytes", "\xc2\x80", true},
    {"0xFF and 0xFE", "\xff\xfe.png", false},
    {"overlong slash", "\xc0\xaf", false},
    {"overlong DEL", "\xc1\xbf", false},
    {"a surrogate", "\xed\xa0\x80", false},
    {"past U+10FFFF", "\xf4\x90\x80\x80", false},
    {"cut short by the end", "ok\xe6\x97", false},
    {"empty", "", true},
    {"lone continuation byte", "\x80", false},
    {"U+00C0", "\xc3\x80", true},
    {"U+D7FF, before the surrogates", "\xed\x9f\xbf", true},
    {"U+DFFF, the last surrogate", "\xed\xbf\xbf", false},
    {"U+E000, after the surrogates", "\xee\x80\x80", true},
    {"U+40000 and U+7FFFF", "\xf1\x80\x80\x80\xf1\xbf\xbf\xbf", true},
    {"no lead byte of five", "\xf8\x80\x80\x80", false},
};
// clang-format on

class Utf8 : public testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8, Valid) {
    const Utf8Row &row = GetParam();
    EXPECT_EQ(is_valid_utf8(row.text), row.valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8, testing::ValuesIn(kUtf8), test::RowName{});

// An invalid option letter is shown only as printable ASCII, the blank to
// the tilde.
struct LetterRow {
    const char *name;
    int letter;
    bool printable;
};
void PrintTo(const LetterRow &row, std::ostream *out) { *out << row.name; }
const LetterRow kLetters[] = {{"blank", ' ', true},  {"tilde", '~', true},
                              {"a", 'a', true},      {"unit separator", 0x1f, false},
                              {"DEL", 0x7f, false},  {"0x80", 0x80, false},
                              {"0xFF", 0xff, false}, {"NUL", 0, false}};

class OptionLetter : public testing::TestWithParam<LetterRow> {};

TEST_P(OptionLetter, Printable) {
    const LetterRow &row = GetParam();
    EXPECT_EQ(is_printable_ascii(row.letter), row.printable);
}

INSTANTIATE_TEST_SUITE_P(Texts, OptionLetter, testing::ValuesIn(kLetters), test::RowName{});

} // namespace
