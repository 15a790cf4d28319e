// Which gid_map is the initial user namespace's, as the kernel writes it.
#include "place/linux_ids.h"

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// One gid_map text and the answer wanted for it. `identity` is true only where id 0 maps to 0 for
// 4294967295 ids, so that 0 to 4294967294 all stand for themselves.
struct MapRow {
    const char *name;
    const char *text;
    bool identity;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MapRow;
// without it a failure would dump the row's bytes.
void PrintTo(const MapRow &row, std::ostream *out) { *out << row.name; }

// clang-format off
const MapRow kMapRows[] = {
    // The kernel pads each field to ten places: "%10u %10u %10u\n".
    {"padded identity line", "         0          0 4294967295\n", true},
    {"identity line without padding", "0 0 4294967295\n", true},
    {"a word after the line", "         0          0 4294967295 x\n", false},
    {"a second line", "         0          0 4294967295\n         0          0          1\n", false},
    {"no line end", "         0          0 4294967295", false},
    {"one id mapped to root", "         0       1000          1\n", false},
    {"the outer ids shifted", "         0     100000      65536\n", false},
    {"one id short of all", "         0          0 4294967294\n", false},
    {"a count past all ids", "         0          0 4294967296\n", false},
    {"a count of many more digits", "         0          0 42949672950\n", false},
    {"a blank line", "\n", false},
    {"empty", "", false},
    {"a tab for a blank", "0\t0 4294967295\n", false},
};
// clang-format on

class GroupMap : public testing::TestWithParam<MapRow> {};

TEST_P(GroupMap, IsTheInitialNamespaces) {
    const MapRow &row = GetParam();
    EXPECT_EQ(is_identity_map(row.text), row.identity);
}

// Test names must be unique within a suite, so no two rows may come out of RowName with the same
// one.
INSTANTIATE_TEST_SUITE_P(Namespaces, GroupMap, testing::ValuesIn(kMapRows), test::RowName{});

} // namespace
