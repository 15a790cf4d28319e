// The program's entry: banner, options, the input stream, and the exit status.
#include <cstdio>
#include <cstring>

#include "cli/options.h"
#include "os/os.h"
#include "picture/display.h"
#include "picture/extract.h"

namespace {

constexpr char kOptions[] = "h";
constexpr int kFailure = 1;
constexpr int kUsageShown = 0;

void usage(const char *program) {
    (void)std::fprintf(stderr, "Usage: %s [-h] [vmsfile]\n", program);
}

// "/?" as the first operand, what Windows users type first; after "--" it
// is a name like any other.
bool asks_for_help(char *const argv[], int operand) {
    return std::strcmp(argv[operand], "/?") == 0 &&
           (operand == 1 || std::strcmp(argv[operand - 1], "--") != 0);
}

} // namespace

int main(int argc, char *argv[]) {
    os_begin_run();
    (void)std::fprintf(stderr, "Vantrel v" VANTREL_VERSION " by Halvek <halvek@example.org>\n");

    // An empty argument vector is possible: the system does not insist on a
    // name. Whoever starts the program chooses its name, bytes and all: shown
    // in place, it cannot drive the terminal in the usage and option lines.
    const char *program =
        argc > 0 && argv[0] != nullptr ? displayable(argv[0], argv[0]) : "vantrel";
    for (int option = next_option(argc, argv, kOptions); option != kEndOfOptions;
         option = next_option(argc, argv, kOptions)) {
        if (option == 'h') {
            usage(program);
            return kUsageShown;
        }
        // Anything else was reported by the scanner and changes nothing.
    }

    std::FILE *input = nullptr;
    if (option_index < argc) {
        char *operand = argv[option_index];
        if (kSlashQuestionAsksForHelp && asks_for_help(argv, option_index)) {
            usage(program);
            return kUsageShown;
        }
        input = os_open_input(operand);
        if (input == nullptr) {
            // The name may come from anywhere (a glob over a folder of
            // downloads): shown in place, it cannot drive the terminal.
            (void)std::fprintf(stderr, "Failed to open \"%s\" for input.\n",
                               displayable(operand, operand));
            return kFailure;
        }
    } else if (os_stdin_is_terminal()) {
        // Nobody types a picture: show the synopsis rather than wait.
        usage(program);
        return kFailure;
    } else {
        // Only a bad descriptor makes this fail, and then nothing can be read.
        (void)os_set_stdin_binary();
        input = stdin;
    }
    // Unbuffered, the header and the picture each come in with one read;
    // buffered, they would come all the same.
    (void)std::setvbuf(input, nullptr, _IONBF, 0);
    return extract_picture(input);
}
