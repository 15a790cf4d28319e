#include "cli/options.h"

#include <cstdio>
#include <cstring>

#include "text/display.h"

int option_index = 1;
const char *option_cursor = nullptr;
int option_errors = 1;
int option_char = 0;
int argument_taken = 0;
const char *option_shown_name = nullptr;

namespace {

// Stands where the cursor has nothing left, so that the next call moves on to
// the next argument.
const char kNothingLeft[] = "";

const char *invocation_name(int argc, char *const argv[]) {
    if (option_shown_name != nullptr) {
        return option_shown_name;
    }
    return argc > 0 && argv[0] != nullptr ? argv[0] : "";
}

// Where `letter` stands in the option string, or null: a loop rather than
// strchr, an import (HACKING, "Imports"). std::strcmp against a literal,
// below, the compiler writes out in place.
const char *find_letter(const char *options, int letter) {
    for (const char *p = options; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) == letter) {
            return p;
        }
    }
    return nullptr;
}

} // namespace

int next_option(int argc, char *const argv[], const char *options) {
    if (argument_taken != 0) {
        argument_taken = 0;
        option_cursor = kNothingLeft;
    }
    if (option_cursor == nullptr) {
        // The loop below steps forward before it reads, so start one early.
        --option_index;
        option_cursor = kNothingLeft;
    }
    while (*option_cursor == '\0') {
        ++option_index;
        if (option_index >= argc) {
            return kEndOfOptions;
        }
        const char *argument = argv[option_index];
        if (argument[0] != '-' || argument[1] == '\0') {
            option_cursor = argument;
            return kEndOfOptions;
        }
        option_cursor = argument + 1;
        if (std::strcmp(argument, "--") == 0) {
            ++option_index;
            return kEndOfOptions;
        }
    }

    // Taken as unsigned so that a byte above 0x7F never reads as the end.
    option_char = static_cast<unsigned char>(*option_cursor);
    ++option_cursor;

    const char *entry = option_char == ':' ? nullptr : find_letter(options, option_char);
    if (entry == nullptr) {
        if (option_errors != 0) {
            // The letter may be any byte of an argument (a file named
            // "-\x1b..." that a glob picked up): shown only when printable.
            (void)std::fprintf(stderr, "%s: invalid option -- %c\n", invocation_name(argc, argv),
                               is_printable_ascii(option_char) ? option_char : '?');
        }
        return kBadOption;
    }
    if (entry[1] != ':') {
        return option_char;
    }

    argument_taken = 1;
    if (*option_cursor != '\0') {
        return option_char;
    }
    ++option_index;
    if (option_index >= argc) {
        if (option_errors != 0) {
            (void)std::fprintf(stderr, "%s: option '-%c' requires an argument\n",
                               invocation_name(argc, argv), option_char);
        }
        return kBadOption;
    }
    option_cursor = argv[option_index];
    return option_char;
}
