// The entry on Windows: the command line is read wide (wmain, with
// -municode), whatever the code page, and converted to UTF-8 for the run.
// The C runtime splits it into arguments as it always has, the first token
// and an empty command line included.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/run.h"
#include "text/utf16.h"

namespace {

// A command line holds at most 32,767 UTF-16 units, so at most 16,384
// arguments and three bytes of UTF-8 a unit, with a terminator each.
constexpr std::size_t kMostUnits = 32767;
constexpr int kMostArguments = 16384;
char text[kMostUnits * 3 + kMostArguments + 1];
char *arguments[kMostArguments + 1];

} // namespace

const bool kSlashQuestionAsksForHelp = true;

int wmain(int argc, wchar_t *argv[]) {
    static_assert(sizeof(wchar_t) == sizeof(std::uint16_t), "Windows' wide characters are UTF-16");
    const int count = argc < kMostArguments ? argc : kMostArguments;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::uint16_t units[kMostUnits + 1];
        std::size_t length = 0;
        while (argv[i][length] != L'\0' && length < kMostUnits) {
            units[length] = static_cast<std::uint16_t>(argv[i][length]);
            ++length;
        }
        units[length] = 0;
        arguments[i] = text + at;
        at += utf16_to_utf8(units, text + at, sizeof text - at) + 1;
    }
    arguments[count] = nullptr;
    return run_vantrel(count, arguments, argv);
}
