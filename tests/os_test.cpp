/*
 * Runs one table of names through the Windows rule on any host, then checks that builds for other
 * systems do not reserve names which that rule refuses.
 */
#include "os/os.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char *name;
    bool reserved;
};

// Names Windows takes as devices, or trims: refused there, plain files here.
const Row kRows[] = {
    {"CON", true},      {"con", true},         {"Con.txt", true},       {"NUL.tar.gz", true},
    {"aux", true},      {"PRN.", true},        {"COM1", true},          {"com9.log", true},
    {"LPT1", true},     {"lpt5.x", true},      {"CON .txt", true},      {"name.", true},
    {"name ", true},    {"COM0", false},       {"COM10", false},        {"LPT", false},
    {"CONSOLE", false}, {"icon.png", false},   {"nul-file.png", false}, {"photo.jpg", false},
    {".hidden", false}, {"my pic.gif", false}, {"a.CON", false},        {"COMA", false},
};

TEST(ReservedNames, WindowsRule) {
    for (const Row &row : kRows) {
        // A failed row does not stop the loop, and the quotes keep a trailing blank visible, as in
        // "name ".
        EXPECT_EQ(is_windows_reserved_name(row.name), row.reserved) << '"' << row.name << '"';
    }
}

#if !defined(_WIN32)
TEST(ReservedNames, PlainFilesElsewhere) {
    // The table has both names as reserved, one a device and one ending in a dot.
    EXPECT_FALSE(os_name_is_reserved("CON"));
    EXPECT_FALSE(os_name_is_reserved("name."));
}
#endif

} // namespace
