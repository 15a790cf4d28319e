// Runs the option scanner over argument vectors made from the input: the
// first NUL-separated piece is the option string, the rest the arguments.
// Checks that the scan ends, that option_index stays in bounds, and that each
// return is a letter of the option string, '?' or -1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

[[noreturn]] void violated(const char *what) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    const std::string options = pieces[0];
    // Piece 0 stands in for the invocation name too.
    std::vector<char *> argv;
    for (auto &piece : pieces) {
        // A plain loop reads more easily here than std::transform.
        // cppcheck-suppress useStlAlgorithm
        argv.push_back(piece.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(pieces.size());

    reset_scanner();
    option_errors = static_cast<int>(size & 1U);

    // Every call uses up a character or an argument.
    const std::size_t bound = size + pieces.size() + 2;
    for (std::size_t call = 0;; ++call) {
        if (call > bound) {
            violated("the scan does not end");
        }
        int got = next_option(argc, argv.data(), options.c_str());
        if (option_index < 1 || option_index > argc + 1) {
            violated("option_index out of bounds");
        }
        if (got == kEndOfOptions) {
            // It stops on an operand: not an option, unless "--" came first.
            char *const *args = argv.data();
            if (option_index < argc) {
                const bool after_marker =
                    option_index > 1 && std::strcmp(args[option_index - 1], "--") == 0;
                if (!after_marker && args[option_index][0] == '-' &&
                    args[option_index][1] != '\0') {
                    violated("the scan stopped on an option");
                }
            }
            break;
        }
        if (got == kBadOption) {
            continue;
        }
        if (got <= 0 || got == ':' || std::strchr(options.c_str(), got) == nullptr) {
            violated("returned a letter that is not an option");
        }
        if (argument_taken != 0 && option_cursor == nullptr) {
            violated("an option's argument is missing");
        }
    }
    return 0;
}
