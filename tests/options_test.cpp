#include "cli/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct Row {
    const char *name;
    const char *options;
    std::vector<std::string> args; // after the invocation name
    // Each return and the option_index after it: "h@1", "?@1", "-1@2"; an
    // option that took an argument shows it, "o(file)@1".
    const char *trace;
    const char *diagnostics;
};

// Runs the scanner over `args` as a fresh process would, until it ends.
std::string scan(const Row &row) {
    reset_scanner();

    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), row.args.begin(), row.args.end());
    const test::ArgumentVector argv(words);
    const int argc = argv.count();

    std::string trace;
    // Bounded, so that a scanner that never ends fails instead of hanging.
    for (int call = 0; call < 64; ++call) {
        int got = next_option(argc, argv.get(), row.options);
        if (!trace.empty()) {
            trace += ' ';
        }
        // The literal values of the contract, not the header's names for
        // them: a caller may compare with either.
        if (got == -1) {
            trace += "-1";
        } else {
            trace += static_cast<char>(got);
            if (got != '?' && argument_taken != 0) {
                trace += "(" + std::string(option_cursor) + ")";
            }
        }
        trace += "@" + std::to_string(option_index);
        if (got == -1) {
            return trace;
        }
    }
    return trace + " ...never ended";
}

const Row kRows[] = {
    // Plain options and operands.
    {"no arguments", "h", {}, "-1@1", ""},
    {"option alone", "h", {"-h"}, "h@1 -1@2", ""},
    {"option then operand", "h", {"-h", "file"}, "h@1 -1@2", ""},
    {"grouped in one argument", "h", {"-hh"}, "h@1 h@1 -1@2", ""},
    {"operand stops the scan", "h", {"file", "-h"}, "-1@1", ""},
    {"empty argument is an operand", "h", {"", "-h"}, "-1@1", ""},
    {"lone dash is an operand", "h", {"-"}, "-1@1", ""},
    // Invalid letters are reported and the scan goes on in the same argument.
    {"invalid letter", "h", {"-x"}, "?@1 -1@2", "prog: invalid option -- x\n"},
    {"colon is never an option", "h:", {"-:"}, "?@1 -1@2", "prog: invalid option -- :\n"},
    {"invalid then valid", "h", {"-xh"}, "?@1 h@1 -1@2", "prog: invalid option -- x\n"},
    {"long form is letters",
     "h",
     {"--help"},
     "?@1 h@1 ?@1 ?@1 ?@1 -1@2",
     "prog: invalid option -- -\nprog: invalid option -- e\n"
     "prog: invalid option -- l\nprog: invalid option -- p\n"},
    {"byte above 0x7F is not the end", "h\xff", {"-\xff"}, "\xff@1 -1@2", ""},
    // The end marker.
    {"double dash ends the options", "h", {"--", "-h"}, "-1@2", ""},
    {"double dash last", "h", {"-h", "--"}, "h@1 -1@3", ""},
    // Options that take an argument.
    {"argument attached", "o:", {"-ofile", "next"}, "o(file)@1 -1@2", ""},
    {"argument separate", "o:", {"-o", "file", "next"}, "o(file)@2 -1@3", ""},
    {"argument that looks like an option", "o:", {"-o", "-h"}, "o(-h)@2 -1@3", ""},
    {"argument missing", "o:", {"-o"}, "?@2 -1@3", "prog: option '-o' requires an argument\n"},
    {"leading colon does not silence",
     ":o:",
     {"-o"},
     "?@2 -1@3",
     "prog: option '-o' requires an argument\n"},
    {"argument after a flag", "ho:", {"-ho", "x", "y"}, "h@1 o(x)@2 -1@3", ""},
    {"group after an option that took its argument",
     "ho:",
     {"-o", "x", "-hh"},
     "o(x)@2 h@3 h@3 -1@4",
     ""},
    {"attached argument, then a group", "ho:", {"-ox", "-hh", "y"}, "o(x)@1 h@2 h@2 -1@3", ""},
};

// Failures name the row, not its bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Scanner : public testing::TestWithParam<Row> {};

TEST_P(Scanner, Trace) {
    const Row &row = GetParam();
    test::StderrCapture capture;
    std::string trace = scan(row);
    std::string diagnostics = capture.finish();
    EXPECT_EQ(trace, row.trace);
    EXPECT_EQ(diagnostics, row.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Rows, Scanner, testing::ValuesIn(kRows), test::RowName{});

TEST(Scanner, SilentWhenErrorsOff) {
    test::StderrCapture capture;
    reset_scanner();
    option_errors = 0;
    char prog[] = "prog", bad[] = "-x", last[] = "-o";
    char *argv[] = {prog, bad, last, nullptr};
    EXPECT_EQ(next_option(3, argv, "o:"), '?');
    EXPECT_EQ(option_char, 'x');
    EXPECT_EQ(next_option(3, argv, "o:"), '?');
    EXPECT_EQ(next_option(3, argv, "o:"), -1);
    option_errors = 1;
    EXPECT_EQ(capture.finish(), "");
}

} // namespace
