// The plain rules every platform shares: the Windows name rule, the display
// rule for report lines, and the choice of temporary names.
#include "os/rules.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"

namespace {

struct NameRow {
    const char *name;
    bool reserved;
};

// Names Windows takes as devices, or trims: refused there, plain files here.
// The near misses differ from a device in one letter, one digit or one place.
const NameRow kNames[] = {
    // Devices, in any case, with or without an extension.
    {"CON", true},
    {"con", true},
    {"Con.txt", true},
    {"NUL.tar.gz", true},
    {"aux", true},
    {"PRN.", true},
    {"COM1", true},
    {"com9.log", true},
    {"LPT1", true},
    {"lpt5.x", true},
    {"CON .txt", true},
    {"CONIN$", true},
    {"conout$.txt", true},
    {"Conin$ .log", true},
    // COM and LPT with a superscript digit, which Windows reads as the digit.
    {"COM\xc2\xb9", true},
    {"com\xc2\xb2.txt", true},
    {"LPT\xc2\xb3", true},
    {"lpt\xc2\xb9.x", true},
    // Names Windows would trim.
    {"name.", true},
    {"name ", true},
    // Near misses: plain names.
    {"COM0", false},
    {"COM10", false},
    {"LPT", false},
    {"CONSOLE", false},
    {"CONX", false},
    {"COX.txt", false},
    {"xON", false},
    {"XON", false},
    {"BUX", false},
    {"ORN", false},
    {"MUL", false},
    {"DOM1", false},
    {"KPT1", false},
    {"COMA", false},
    {"a.CON", false},
    {"icon.png", false},
    {"nul-file.png", false},
    {"photo.jpg", false},
    {".hidden", false},
    {"my pic.gif", false},
    {"CONIN", false},
    {"CONOUT", false},
    {"CONIN$X", false},
    {"XCONIN$", false},
    {"COM\xe2\x81\xb4", false},
    {"COM\xc2\xb9"
     "0",
     false},
    {"COM\xc2\xb0", false},
    {"LPT\xc2\xb9\xc2\xb9", false},
    {"COM\xc3\xb9", false},
};

TEST(Rules, WindowsNames) {
    for (const NameRow &row : kNames) {
        EXPECT_EQ(is_windows_reserved_name(row.name), row.reserved) << '"' << row.name << '"';
    }
}

#if !defined(_WIN32)
TEST(Rules, NoReservedNamesElsewhere) {
    EXPECT_FALSE(os_name_is_reserved("CON"));
    EXPECT_FALSE(os_name_is_reserved("name."));
}
#endif

struct DisplayRow {
    const char *name;
    std::string text;
    std::string shown;
};

// clang-format off
const DisplayRow kDisplay[] = {
    {"plain ASCII", "image/png photo.png", "image/png photo.png"},
    {"every C0 control and DEL", std::string("a\x01\x1b[2J\x1f\x7f" "b"), "a??[2J??b"},
    {"blank and tilde stay", " ~", " ~"},
    {"two-byte characters", "caf\xc3\xa9.png", "caf\xc3\xa9.png"},
    {"three-byte characters", "\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.png",
     "\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac.png"},
    {"four-byte character", "\xf0\x9f\x98\x80.png", "\xf0\x9f\x98\x80.png"},
    {"first and last character after the C1 set", "\xc2\xa0\xf4\x8f\xbf\xbf",
     "\xc2\xa0\xf4\x8f\xbf\xbf"},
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
};
// clang-format on

TEST(Rules, Display) {
    for (const DisplayRow &row : kDisplay) {
        std::vector<char> out(row.text.size() + 1, 'X');
        EXPECT_EQ(std::string(displayable(row.text.c_str(), out.data())), row.shown) << row.name;
        // In place, as the command line's operand is shown.
        std::string in_place = row.text;
        EXPECT_EQ(std::string(displayable(in_place.data(), in_place.data())), row.shown)
            << row.name << ", in place";
    }
}

// Whether a name is UTF-8 at all, which Windows needs to store it as given.
TEST(Rules, ValidUtf8) {
    struct Row {
        const char *text;
        bool valid;
    };
    for (const Row &row :
         {Row{"photo.png", true}, Row{"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", true},
          Row{"\x1b\xc2\x9b", true}, Row{"\xff\xfe.png", false}, Row{"\xc0\xaf", false},
          Row{"\xed\xa0\x80", false}, Row{"\xf4\x90\x80\x80", false}, Row{"ok\xe6\x97", false},
          Row{"", true}}) {
        EXPECT_EQ(is_valid_utf8(row.text), row.valid) << row.text;
    }
}

TEST(Rules, TemporaryNamesAreHiddenAndDiffer) {
    std::set<std::string> names;
    char name[kTemporaryNameSize];
    for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}}) {
        for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
            temporary_name(seed, attempt, name);
            EXPECT_EQ(std::string(name).rfind(".vantrel-", 0), 0U) << name;
            EXPECT_EQ(std::string(name).size(), 21U) << name;
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), 3U * kTemporaryAttempts);
}

// A claim that finds the first `taken` names in use.
struct Busy {
    int taken;
    std::vector<std::string> tried;
    Claim operator()(const char *name) {
        tried.emplace_back(name);
        return static_cast<int>(tried.size()) <= taken ? Claim::kTaken : Claim::kMade;
    }
};

TEST(Rules, TakenNamesAreSkipped) {
    char name[kTemporaryNameSize];
    Busy busy{3, {}};
    EXPECT_TRUE(claim_temporary_name(42, name, [&](const char *n) { return busy(n); }));
    ASSERT_EQ(busy.tried.size(), 4U);
    EXPECT_EQ(busy.tried.back(), name);
    EXPECT_EQ(std::set<std::string>(busy.tried.begin(), busy.tried.end()).size(), 4U);
}

TEST(Rules, EveryNameTakenGivesUp) {
    char name[kTemporaryNameSize];
    Busy busy{kTemporaryAttempts, {}};
    EXPECT_FALSE(claim_temporary_name(42, name, [&](const char *n) { return busy(n); }));
    EXPECT_EQ(busy.tried.size(), static_cast<std::size_t>(kTemporaryAttempts));
}

TEST(Rules, OtherFailureEndsTheSearch) {
    char name[kTemporaryNameSize];
    int calls = 0;
    EXPECT_FALSE(claim_temporary_name(42, name, [&](const char *) {
        ++calls;
        return Claim::kFailed;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(Rules, RandomBitsDifferFromCallToCall) {
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 8; ++i) {
        seen.insert(os_random_bits());
    }
    EXPECT_EQ(seen.size(), 8U);
}

} // namespace
