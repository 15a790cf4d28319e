// The program's run: banner, options, the input stream, and the exit status.
// Each system's entry (entry_linux.cpp, entry_windows.cpp) hands it the arguments.
#include <cstddef>
#include <cstdio>

#include "cli/options.h"
#include "cli/run.h"
#include "os/os.h"
#include "picture/extract.h"
#include "text/display.h"

namespace {

constexpr char kOptions[] = "h";
constexpr int kFailure = 1;
constexpr int kUsageShown = 0;

void usage(const char *program) {
    (void)std::fprintf(stderr, "Usage: %s [-h] [vmsfile]\n", program);
}

// True when `text` is the two characters `first` and `second`.
bool is_pair(const char *text, char first, char second) {
    return text[0] == first && text[1] == second && text[2] == '\0';
}

// "/?" as the first operand, what Windows users type first; after "--" it
// is a name like any other.
bool asks_for_help(char *const argv[], int operand) {
    return is_pair(argv[operand], '/', '?') &&
           (operand == 1 || !is_pair(argv[operand - 1], '-', '-'));
}

// Room for any one argument: the kernel takes none longer (MAX_ARG_STRLEN,
// 32 pages), and a Windows command line is shorter still. Untouched memory
// costs a run nothing.
constexpr std::size_t kArgumentRoom = 131072;

// `name` by the display rule, in a buffer of its own.
const char *shown_name(const char *name) {
    static char shown[kArgumentRoom];
    std::size_t length = 0;
    while (name[length] != '\0') {
        if (++length == kArgumentRoom) {
            return "vantrel";
        }
    }
    return displayable(name, shown);
}

} // namespace

int run_vantrel(int argc, char *argv[], wchar_t *const *wide_argv) {
    os_begin_run();
    (void)std::fprintf(stderr, "Vantrel v" VANTREL_VERSION " by Halvek <halvek@example.org>\n");

    // An empty argument vector is possible: the system does not insist on a
    // name. Whoever starts the program chooses its name, bytes and all: the
    // usage and option lines show a copy by the display rule, so that it
    // cannot drive the terminal, and argument zero stays as ps shows it.
    const char *program = argc > 0 && argv[0] != nullptr ? shown_name(argv[0]) : "vantrel";
    option_shown_name = program;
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
        input = os_open_input(operand, wide_argv != nullptr ? wide_argv[option_index] : nullptr);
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
    os_note_input(input);
    // Unbuffered, the header and the picture each come in with one read;
    // buffered, they would come all the same.
    (void)std::setvbuf(input, nullptr, _IONBF, 0);
    return extract_picture(input);
}
