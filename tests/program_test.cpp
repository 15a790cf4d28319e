// The tool as a user runs it: a real process in a scratch folder.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::Errors;
using test::Input;
using test::Invocation;
using test::kBanner;
using test::report;
using test::Result;
using test::run;
using test::sanitized;
using test::Tree;
using test::Vms;
using test::vms;
using test::windows;
using test::wrapped;

const std::string kUsage = "Usage: vantrel [-h] [vmsfile]\n";

// A VMS file that stores `description`, with a few bytes of picture or
// `picture`.
Vms stored(std::string description, std::string picture = "PNG-bytes") {
    return Vms{}.with_description(std::move(description)).with_picture(std::move(picture));
}
// The file as a Tree entry.
std::string entry(const Vms &v) { return "=" + vms(v); }
// What a run says of the file, from its fields: the banner and the report.
std::string says(const Vms &v) { return kBanner + report(v); }
// What a run says that refuses the name the file stores.
std::string refuses(const Vms &v) {
    const std::size_t blank = v.description.find(' ');
    return says(v) + "Failed to open \"" + v.description.substr(blank + 1) + "\" for output.\n";
}

const Vms kPhotoFile = test::photo(2000);
const std::string kPicture = kPhotoFile.picture;
const std::string kPhotoVms = vms(kPhotoFile);
const std::string kPhoto = says(kPhotoFile);
const std::string kCutIn = "=" + kPhotoVms.substr(0, kPhotoVms.size() - 1);
const Vms kEmpty = stored("image/jpeg photo.jpg", "");
const std::string kEmptyIn = entry(kEmpty);
const Vms kPath = stored("image/png ../up.png");
const std::string kPathIn = entry(kPath);
const std::string kIn = "=" + kPhotoVms;
const Tree kInOnly = {{"in.vms", kIn}};
const Tree kExtracted = {{"in.vms", kIn}, {"photo.jpg", "=" + kPicture}};

const Vms kDevice = stored("text/plain con.txt");
const std::string kDeviceIn = entry(kDevice);
const Vms kSuperscript = stored("image/png COM¹.txt");
const std::string kSuperscriptIn = entry(kSuperscript);
const Vms kConsole = stored("text/plain conin$");
const std::string kConsoleIn = entry(kConsole);
const Vms kNotUtf8 = stored("image/png \xff\xfe.png");
const std::string kNotUtf8In = entry(kNotUtf8);
// Its report, where the name's bytes that are not UTF-8 are shown masked.
const std::string kNotUtf8Says =
    kBanner + report(static_cast<long>(kNotUtf8.picture.size()), "image/png ??.png", "??.png");
const Vms kJapanese = stored("image/png 日本.png");
const Vms kAccented = stored("image/png crème brûlée.png");
const Vms kCyrillic = stored("image/png жук.png");
const Vms kEmoji = stored("image/png 📷.png");
const Vms kHidden = stored("image/png .bashrc", "echo planted");
const std::string kHiddenIn = entry(kHidden);
const Vms kBatch = stored("image/png vantrel.bat", "@echo HIJACKED %*");
const std::string kBatchIn = entry(kBatch);
// Its 8.3 alias, VANTREL~1.BAT, is a batch file that cmd runs.
const Vms kSpacedBatch = stored("image/png vantrel.b at", "@echo HIJACKED %*");
const std::string kSpacedBatchIn = entry(kSpacedBatch);
const Vms kOneByte = stored("image/png one.png", "1");
const std::string kOneByteIn = entry(kOneByte);
const Vms kPython = stored("text/x-python findstr.py", "print('HIJACKED')");
const std::string kPythonIn = entry(kPython);
const Vms kOwnInput = stored("image/jpeg in.vms");
const Vms kBig = stored("image/png big.png", test::pattern(65535));
// The short name that wine gives averylongfilename.jpeg (NTFS would say
// AVERYL~1.JPE).
const Vms kAlias = stored("image/jpeg AVER~3YO.JPE", "NEW");
const std::string kAliasIn = entry(kAlias);
const Tree kAliasBefore = {{"in.vms", kAliasIn}, {"averylongfilename.jpeg", "=old"}};
const Vms kUpper = stored("image/jpeg PHOTO.JPG", "NEW");
const std::string kUpperIn = entry(kUpper);
const Tree kUpperBefore = {{"in.vms", kUpperIn}, {"photo.jpg", "=old"}};
// A folder of eight levels and the input in it: a path of 300 characters
// and more, past Windows' old limit of 260.
const std::string kDeep = [] {
    std::string path;
    for (int level = 1; level <= 8; ++level) {
        path += (path.empty() ? "" : "/") + std::string("level") + std::to_string(level) +
                "_abcdefghijklmnopqrstuvwxyz";
    }
    return path;
}();
const Tree kDeepBefore = [] {
    Tree tree;
    for (std::size_t at = kDeep.find('/'); at != std::string::npos; at = kDeep.find('/', at + 1)) {
        tree[kDeep.substr(0, at)] = "/";
    }
    tree[kDeep] = "/";
    tree[kDeep + "/in.vms"] = kIn;
    return tree;
}();
const std::string kBadLetters = kBanner + "vantrel: invalid option -- ?\n"
                                          "vantrel: invalid option -- ?\n"
                                          "vantrel: invalid option -- ?\n";
const std::string kVersionLetters = [] {
    std::string lines;
    for (char letter : std::string("-version")) {
        lines += std::string("vantrel: invalid option -- ") + letter + "\n";
    }
    return lines;
}();

// What a Windows build answers where it differs from Linux: Windows will not
// open a directory as a file, and refuses device names, for example.
// cppcheck misses the members' use through the optional: both are read below.
struct OnWindows {
    std::string err; // cppcheck-suppress unusedStructMember
    Tree after;      // cppcheck-suppress unusedStructMember
    int status = 1;
};

struct Row {
    const char *name;
    Invocation call;
    Tree before;
    std::string err;
    int status;
    Tree after;
    // The row's answer on Windows, where it is another.
    std::optional<OnWindows> on_windows{};
};

Invocation args(std::vector<std::string> words) {
    Invocation call;
    call.args = std::move(words);
    return call;
}
// The file named, with a file-size limit of `bytes` (its signal at the
// default a shell leaves) and standard error as `errors` says.
Invocation size_limited(long bytes, Errors errors = Errors::kCaptured) {
    Invocation call = args({"in.vms"});
    call.file_size_limit = bytes;
    call.errors = errors;
    return call;
}
Invocation from_stdin(Input kind, std::string bytes) {
    Invocation call;
    call.input = kind;
    call.stdin_bytes = std::move(bytes);
    return call;
}

// clang-format off
const Row kRows[] = {
    {"named file extracted", args({"in.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"full path of the file", args({"./in.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"picture replaces its own input", args({"in.vms"}),
     {{"in.vms", entry(kOwnInput)}}, says(kOwnInput), 0, {{"in.vms", "=PNG-bytes"}}},
    {"not a picture ends with 0", args({"in.vms"}), {{"in.vms", "=" + std::string(800, 'x')}},
     kBanner + "This is either not a DreamKey picture, or it has not been converted into a "
               ".vms file\n",
     0, {{"in.vms", "=" + std::string(800, 'x')}}},
    {"empty picture fails as out of memory", args({"in.vms"}), {{"in.vms", kEmptyIn}},
     says(kEmpty) + "Out of memory!\n", 1,
     {{"in.vms", kEmptyIn}}},
    {"cut-short picture keeps the old file", args({"in.vms"}), {{"in.vms", kCutIn}, {"photo.jpg", "=old"}},
     kPhoto + "Failed to read 2000 bytes from DCI file.\n", 1,
     {{"in.vms", kCutIn}, {"photo.jpg", "=old"}}},
    {"one-byte picture", args({"in.vms"}), {{"in.vms", kOneByteIn}},
     says(kOneByte), 0,
     {{"in.vms", kOneByteIn}, {"one.png", "=1"}}},
    {"hidden name refused, the file there kept", args({"in.vms"}),
     {{"in.vms", kHiddenIn}, {".bashrc", "=mine"}},
     refuses(kHidden), 1,
     {{"in.vms", kHiddenIn}, {".bashrc", "=mine"}}},
    {"batch file is a file on Linux", args({"in.vms"}), {{"in.vms", kBatchIn}},
     says(kBatch), 0, {{"in.vms", kBatchIn}, {"vantrel.bat", "=@echo HIJACKED %*"}},
     OnWindows{refuses(kBatch), {{"in.vms", kBatchIn}}}},
    {"batch file by its short name is a file on Linux", args({"in.vms"}),
     {{"in.vms", kSpacedBatchIn}}, says(kSpacedBatch), 0,
     {{"in.vms", kSpacedBatchIn}, {"vantrel.b at", "=@echo HIJACKED %*"}},
     OnWindows{refuses(kSpacedBatch), {{"in.vms", kSpacedBatchIn}}}},
    {"Python file is a file on Linux", args({"in.vms"}), {{"in.vms", kPythonIn}},
     says(kPython), 0, {{"in.vms", kPythonIn}, {"findstr.py", "=print('HIJACKED')"}},
     // cmd would run findstr.py for findstr where Python added .PY to PATHEXT.
     OnWindows{refuses(kPython), {{"in.vms", kPythonIn}}}},
    {"short name is a file on Linux", args({"in.vms"}), kAliasBefore,
     says(kAlias), 0,
     {{"in.vms", kAliasIn}, {"averylongfilename.jpeg", "=old"}, {"AVER~3YO.JPE", "=NEW"}},
     // Windows resolves the short name to averylongfilename.jpeg: refused.
     OnWindows{refuses(kAlias), kAliasBefore}},
    {"letter case makes another name on Linux", args({"in.vms"}), kUpperBefore,
     says(kUpper), 0,
     {{"in.vms", kUpperIn}, {"photo.jpg", "=old"}, {"PHOTO.JPG", "=NEW"}},
     // Windows finds photo.jpg under PHOTO.JPG and replaces it; wine keeps the
     // name on the disk as it was.
     OnWindows{says(kUpper),
      {{"in.vms", kUpperIn}, {"photo.jpg", "=NEW"}},
      0}},
    {"input path past 260 characters", args({kDeep + "/in.vms"}), kDeepBefore, kPhoto, 0,
     {{kDeep.substr(0, kDeep.find('/')), "/"}, {"photo.jpg", "=" + kPicture}}},
    {"name with a path refused", args({"in.vms"}), {{"in.vms", kPathIn}},
     refuses(kPath), 1,
     {{"in.vms", kPathIn}}},

    // Standard input stands in for a missing operand unless it is a terminal.
    {"standard input from a file", from_stdin(Input::kFile, kPhotoVms), {}, kPhoto, 0,
     {{"photo.jpg", "=" + kPicture}}},
    {"standard input from a pipe",
     from_stdin(Input::kPipe, vms(kBig)), {}, says(kBig), 0,
     {{"big.png", "=" + test::pattern(65535)}}},
    {"standard input empty", from_stdin(Input::kFile, ""), {},
     kBanner + "Failed to read VMS header.\n", 1, {}},
    {"standard input a terminal", from_stdin(Input::kTerminal, ""), {}, kBanner + kUsage, 1, {}},
    {"lone dash is a file name", [] {
         Invocation call = from_stdin(Input::kFile, kPhotoVms);
         call.args = {"-"};
         return call;
     }(), {}, kBanner + "Failed to open \"-\" for input.\n", 1, {}},

    // Options.
    {"help prints the usage line", args({"-h"}), {}, kBanner + kUsage, 0, {}},
    {"help before a file, which is not opened", args({"-h", "in.vms"}), kInOnly, kBanner + kUsage,
     0, kInOnly},
    {"help after the file is an operand", args({"in.vms", "-h"}), kInOnly, kPhoto, 0, kExtracted},
    {"invalid option, then the file", args({"-x", "in.vms"}), kInOnly,
     kBanner + "vantrel: invalid option -- x\n" + kPhoto.substr(kBanner.size()), 0, kExtracted},
    {"invalid then help", args({"-xh"}), {},
     kBanner + "vantrel: invalid option -- x\n" + kUsage, 0, {}},
    {"letters after help unread", args({"-hx"}), {}, kBanner + kUsage, 0, {}},
    {"option bytes that are not printable shown as ?", args({"-\x1b\x07\x9b", "in.vms"}), kInOnly,
     kBadLetters + kPhoto.substr(kBanner.size()), 0, kExtracted,
     // A Windows command line is UTF-16: the byte 0x9B arrives as U+FFFD, the
     // three bytes of which are three more letters that are not ASCII.
     OnWindows{kBadLetters + "vantrel: invalid option -- ?\nvantrel: invalid option -- ?\n" +
          kPhoto.substr(kBanner.size()),
      kExtracted, 0}},
    {"version is letters, then the usage line on a terminal", [] {
         Invocation call = from_stdin(Input::kTerminal, "");
         call.args = {"--version"};
         return call;
     }(), {}, kBanner + kVersionLetters + kUsage, 1, {}},
    {"version is letters, then standard input is read", [] {
         Invocation call = from_stdin(Input::kFile, kPhotoVms);
         call.args = {"--version"};
         return call;
     }(), {}, kBanner + kVersionLetters + kPhoto.substr(kBanner.size()), 0,
     {{"photo.jpg", "=" + kPicture}}},
    {"long help is letters", args({"--help"}), {},
     kBanner + "vantrel: invalid option -- -\n" + kUsage, 0, {}},
    {"slash question mark is a file name on Linux", args({"/?"}), {},
     kBanner + "Failed to open \"/?\" for input.\n", 1, {},
     // Windows programs answer /? with their usage.
     OnWindows{kBanner + kUsage, {}, 0}},
    {"slash question mark after an invalid option is a file name on Linux", args({"-x", "/?"}), {},
     kBanner + "vantrel: invalid option -- x\nFailed to open \"/?\" for input.\n", 1, {},
     OnWindows{kBanner + "vantrel: invalid option -- x\n" + kUsage, {}, 0}},
    {"slash question mark after double dash is a file name", args({"--", "/?"}), {},
     kBanner + "Failed to open \"/?\" for input.\n", 1, {}},
    {"double dash makes -h a file name", args({"--", "-h"}), {{"-h", kIn}},
     kPhoto, 0, {{"-h", kIn}, {"photo.jpg", "=" + kPicture}}},

    // Operands.
    {"second operand ignored", args({"in.vms", "missing.vms"}), kInOnly, kPhoto, 0, kExtracted},
    {"no wildcard expansion", args({"*.vms"}), kInOnly,
     kBanner + "Failed to open \"*.vms\" for input.\n", 1, kInOnly},
    {"missing file", args({"missing.vms"}), {},
     kBanner + "Failed to open \"missing.vms\" for input.\n", 1, {}},
    {"empty operand", args({""}), {}, kBanner + "Failed to open \"\" for input.\n", 1, {}},
    {"directory input unreadable", args({"sub"}), {{"sub", "/"}}, kBanner + "Failed to read VMS header.\n",
     1, {{"sub", "/"}},
     OnWindows{kBanner + "Failed to open \"sub\" for input.\n", {{"sub", "/"}}}},

    // The output file.
    {"name is a directory, left alone", args({"in.vms"}), {{"in.vms", kIn}, {"photo.jpg", "/"}},
     kPhoto + "Failed to open \"photo.jpg\" for output.\n", 1,
     {{"in.vms", kIn}, {"photo.jpg", "/"}}},
    // Refused before a byte is written: a size limit never comes into it.
    {"name is a directory, refused before writing", size_limited(1000), {{"in.vms", kIn}, {"photo.jpg", "/"}},
     kPhoto + "Failed to open \"photo.jpg\" for output.\n", 1,
     {{"in.vms", kIn}, {"photo.jpg", "/"}}},
    {"device name is a file on Linux", args({"in.vms"}), {{"in.vms", kDeviceIn}}, says(kDevice), 0,
     {{"in.vms", kDeviceIn}, {"con.txt", "=PNG-bytes"}},
     OnWindows{refuses(kDevice), {{"in.vms", kDeviceIn}}}},
    // Names in any script, as the input's path and as the stored name.
    {"Japanese names", args({"日本.vms"}),
     {{"日本.vms", entry(kJapanese)}},
     says(kJapanese), 0,
     {{"日本.vms", entry(kJapanese)}, {"日本.png", "=PNG-bytes"}}},
    {"accented names", args({"café.vms"}), {{"café.vms", entry(kAccented)}},
     says(kAccented), 0,
     {{"café.vms", entry(kAccented)}, {"crème brûlée.png", "=PNG-bytes"}}},
    {"Cyrillic names", args({"ж.vms"}), {{"ж.vms", entry(kCyrillic)}},
     says(kCyrillic), 0,
     {{"ж.vms", entry(kCyrillic)}, {"жук.png", "=PNG-bytes"}}},
    {"emoji names", args({"😀.vms"}), {{"😀.vms", entry(kEmoji)}},
     says(kEmoji), 0,
     {{"😀.vms", entry(kEmoji)}, {"📷.png", "=PNG-bytes"}}},
    {"missing Cyrillic name shown as it is", args({"жж.vms"}), {},
     kBanner + "Failed to open \"жж.vms\" for input.\n", 1, {}},
    {"non-UTF-8 name is a file on Linux", args({"in.vms"}), {{"in.vms", kNotUtf8In}},
     kNotUtf8Says, 0,
     {{"in.vms", kNotUtf8In}, {"\xff\xfe.png", "=PNG-bytes"}},
     // Windows would store other characters than the bytes say.
     OnWindows{kNotUtf8Says +
          "Failed to open \"??.png\" for output.\n",
      {{"in.vms", kNotUtf8In}}}},
    {"superscript device is a file on Linux", args({"in.vms"}), {{"in.vms", kSuperscriptIn}},
     says(kSuperscript), 0, {{"in.vms", kSuperscriptIn}, {"COM¹.txt", "=PNG-bytes"}},
     OnWindows{refuses(kSuperscript), {{"in.vms", kSuperscriptIn}}}},
    {"console device is a file on Linux", args({"in.vms"}), {{"in.vms", kConsoleIn}},
     says(kConsole), 0, {{"in.vms", kConsoleIn}, {"conin$", "=PNG-bytes"}},
     OnWindows{refuses(kConsole), {{"in.vms", kConsoleIn}}}},
    {"standard input the null device", args({}), {}, kBanner + "Failed to read VMS header.\n", 1,
     {}},
    {"symbolic link replaced, target kept", args({"in.vms"}),
     {{"in.vms", kIn}, {"photo.jpg", "->in.vms"}}, kPhoto, 0, kExtracted},
    {"input-open line masks the operand",
     args({"\x1b]0;x\x07\x9b" "2J\xc3\xa9.vms"}), {},
     kBanner + "Failed to open \"?]0;x??2J\xc3\xa9.vms\" for input.\n", 1, {},
     // A Windows command line is UTF-16: the byte 0x9B, which is no UTF-8,
     // arrives as U+FFFD, a printable character.
     OnWindows{kBanner + "Failed to open \"?]0;x?\xef\xbf\xbd"
                "2Jé.vms\" for input.\n",
      {}}},

    // A file-size limit, with its signal at the default a shell leaves.
    {"picture past a size limit keeps the old file", size_limited(1000), {{"in.vms", kIn}, {"photo.jpg", "=old"}}, kPhoto + "Failed to write image data.\n", 1,
     {{"in.vms", kIn}, {"photo.jpg", "=old"}}},
    {"new name past a size limit leaves nothing", size_limited(1000), kInOnly, kPhoto + "Failed to write image data.\n", 1, kInOnly},
    {"report lines past a size limit change nothing", size_limited(2048, Errors::kAtLimit),
     {{"in.vms", kIn}, {"photo.jpg", "=old"}}, "", 0, kExtracted},
};
// clang-format on

// Failures name the row, not its bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Program : public testing::TestWithParam<Row> {};

// A file-size limit is a Linux process limit: under wine it would bind wine
// itself, not the Windows program.
bool limited(const Invocation &call) { return call.file_size_limit >= 0; }

TEST_P(Program, AsAUserRunsIt) {
    const Row &row = GetParam();
    if (windows() && limited(row.call)) {
        GTEST_SKIP() << "needs: the tool run without wine, where a size limit binds wine";
    }
    if (row.call.input == Input::kTerminal && !test::have_terminal()) {
        GTEST_SKIP() << "needs: a pseudo-terminal (/dev/pts mounted)";
    }
    test::Scratch scratch;
    scratch.populate(row.before);
    Result got = run(scratch.path(), row.call);
    const bool other = windows() && row.on_windows.has_value();
    EXPECT_EQ(got.err, other ? row.on_windows->err : row.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, other ? row.on_windows->status : row.status) << got.wrapper_log;
    EXPECT_EQ(scratch.tree(), other ? row.on_windows->after : row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, Program, testing::ValuesIn(kRows), test::RowName{});

// Each write of the picture moves at most 100 bytes (a preloaded library
// cuts them short): the tool goes on until the whole picture is there.
struct ShortWriteRow {
    const char *name; // cppcheck-suppress unusedStructMember
    Tree before;      // cppcheck-suppress unusedStructMember
};

const ShortWriteRow kShortWriteRows[] = {
    {"new", kInOnly},
    {"replaced", {{"in.vms", kIn}, {"photo.jpg", "=old"}}},
};

class ShortWrites : public testing::TestWithParam<ShortWriteRow> {};

TEST_P(ShortWrites, MakeAWholePicture) {
    if (wrapped() || windows() || test::sanitized()) {
        // A sanitizer's runtime must be loaded first; a wrapper loads itself.
        GTEST_SKIP() << "needs: the tool run directly; a build without sanitizers";
    }
    if (access(VANTREL_SHORT_WRITE, R_OK) != 0) {
        GTEST_SKIP() << "needs: the build tree readable";
    }
    test::Scratch scratch;
    scratch.populate(GetParam().before);
    Invocation call = args({"in.vms"});
    call.under = {"env", "LD_PRELOAD=" VANTREL_SHORT_WRITE};
    Result got = run(scratch.path(), call);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, kPhoto);
    EXPECT_EQ(scratch.tree(), kExtracted);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortWrites, testing::ValuesIn(kShortWriteRows), test::RowName{});

// Standard error that cannot be written changes nothing of the run.
struct FailingReportRow {
    const char *name; // cppcheck-suppress unusedStructMember
    Errors errors;    // cppcheck-suppress unusedStructMember
};

const FailingReportRow kFailingReportRows[] = {
    {"full_device", Errors::kFullDevice},
    {"closed", Errors::kClosed},
    {"reader_gone", Errors::kReaderGone},
};

class ReportLinesThatFail : public testing::TestWithParam<FailingReportRow> {};

TEST_P(ReportLinesThatFail, ChangeNothing) {
    test::Scratch scratch;
    scratch.populate(kInOnly);
    Invocation call = args({"in.vms"});
    call.errors = GetParam().errors;
    EXPECT_EQ(run(scratch.path(), call).status, 0);
    EXPECT_EQ(scratch.tree(), kExtracted);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportLinesThatFail, testing::ValuesIn(kFailingReportRows),
                         test::RowName{});

// The usage and option lines name the program as it was invoked, by the
// display rule: whoever starts it chooses its name, bytes and all.
struct NameRow {
    const char *name;
    std::vector<std::string> args;
    std::string program;
    std::string err;
    Input input;
    int status;
};

void PrintTo(const NameRow &row, std::ostream *out) { *out << row.name; }

const std::string kOddName = "/opt/odd name/vantrel-1.0";
const std::string kCraftedName = "/tmp/\x1b]0;x\x07\xe2\x80\xaeve";
const std::string kMaskedName = "/tmp/?]0;x????ve";
// The longest argument Linux passes: 131,072 bytes with its terminator.
const std::string kLongestName = "/" + std::string(131070, 'v');

// clang-format off
const NameRow kNameRows[] = {
    {"help", {"-h"}, kOddName, kBanner + "Usage: " + kOddName + " [-h] [vmsfile]\n", Input::kNone, 0},
    {"terminal", {}, kOddName, kBanner + "Usage: " + kOddName + " [-h] [vmsfile]\n",
     Input::kTerminal, 1},
    {"help, crafted", {"-h"}, kCraftedName,
     kBanner + "Usage: " + kMaskedName + " [-h] [vmsfile]\n", Input::kNone, 0},
    {"invalid option, crafted", {"-xh"}, kCraftedName,
     kBanner + kMaskedName + ": invalid option -- x\nUsage: " + kMaskedName + " [-h] [vmsfile]\n",
     Input::kNone, 0},
    {"the longest name, shown whole", {"-h"}, kLongestName,
     kBanner + "Usage: " + kLongestName + " [-h] [vmsfile]\n", Input::kNone, 0},
};
// clang-format on

class ArgumentZero : public testing::TestWithParam<NameRow> {};

TEST_P(ArgumentZero, NamesTheLines) {
    const NameRow &row = GetParam();
    if (wrapped()) {
        GTEST_SKIP() << "needs: the tool run without a wrapper, which chooses argument zero";
    }
    if (row.input == Input::kTerminal && !test::have_terminal()) {
        GTEST_SKIP() << "needs: a pseudo-terminal (/dev/pts mounted)";
    }
    if (row.program.size() == kLongestName.size() && test::sanitized()) {
        // Clang 14's AddressSanitizer fails a check of its own at start.
        GTEST_SKIP() << "needs: a build without AddressSanitizer, whose runtime cannot start with "
                        "so long an argument zero";
    }
    test::Scratch scratch;
    Invocation call = from_stdin(row.input, "");
    call.args = row.args;
    call.program = row.program;
    Result got = run(scratch.path(), call);
    EXPECT_EQ(got.err, row.err);
    EXPECT_EQ(got.status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Program, ArgumentZero, testing::ValuesIn(kNameRows), test::RowName{});

// With standard error closed, a failure line must not end up in a file.
TEST(Program, ClosedStandardErrorNeverLandsInAFile) {
    if (windows()) {
        GTEST_SKIP() << "needs: the tool run without wine, where a size limit binds wine";
    }
    test::Scratch scratch;
    Invocation call = from_stdin(Input::kFile, kPhotoVms);
    call.errors = Errors::kClosed;
    call.file_size_limit = 1000;
    scratch.populate({{"photo.jpg", "=old"}});
    EXPECT_EQ(run(scratch.path(), call).status, 1);
    EXPECT_EQ(scratch.tree(), (Tree{{"photo.jpg", "=old"}}));
}

// Faults of the machine rather than of the input; nothing is lost in any.
struct Fault {
    const char *name;
    mode_t folder_mode;
    mode_t input_mode;
    std::string err;
};

void PrintTo(const Fault &fault, std::ostream *out) { *out << fault.name; }

const Fault kFaults[] = {
    {"current directory not writable", 0555, 0644,
     kPhoto + "Failed to open \"photo.jpg\" for output.\n"},
    {"input not readable", 0755, 0000, kBanner + "Failed to open \"in.vms\" for input.\n"},
};

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, AsAnUnprivilegedUser) {
    if (windows()) {
        GTEST_SKIP()
            << "needs: the tool run without wine, which runs only for the owner of its prefix";
    }
    const Fault &fault = GetParam();
    test::Scratch scratch(test::shared_folder());
    const Tree before = {{"in.vms", kIn}, {"photo.jpg", "=old"}};
    scratch.populate(before);
    ASSERT_EQ(chmod((scratch.path() + "/in.vms").c_str(), fault.input_mode), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), fault.folder_mode), 0);
    Invocation call = args({"in.vms"});
    call.unprivileged = true;
    Result got = run(scratch.path(), call);
    EXPECT_EQ(got.err, fault.err);
    EXPECT_EQ(got.status, 1) << got.wrapper_log;
    chmod(scratch.path().c_str(), 0700);
    chmod((scratch.path() + "/in.vms").c_str(), 0600);
    EXPECT_EQ(scratch.tree(), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(kFaults), test::RowName{});

// Memory runs out at some limit of the heap between what the start needs and
// what the picture needs; every limit gives a whole picture or a clean
// failure, and at least one reaches the failure.
TEST(Faults, OutOfMemory) {
    if (wrapped() || sanitized()) {
        GTEST_SKIP() << "needs: the tool run directly; a build without sanitizers";
    }
    if (test::glibc_static()) {
        // Its start-up takes its heap with 128 KiB to spare or dies before
        // main, so a limit either ends the run before the banner or leaves
        // room for the largest picture.
        GTEST_SKIP() << "needs: a build not linked statically against glibc, which never reaches "
                        "Out of memory!";
    }
    const std::string &picture = kBig.picture;
    const std::string input = vms(kBig);
    const std::string header = says(kBig);
    int failures = 0;
    for (long kib = 16; kib <= 320; kib += 16) {
        test::Scratch scratch;
        scratch.populate({{"big.png", "=old"}});
        Invocation call = from_stdin(Input::kFile, input);
        call.data_limit = kib * 1024;
        Result got = run(scratch.path(), call);
        Tree after = scratch.tree();
        if (got.status != 0 && got.err.rfind(kBanner, 0) != 0) {
            // Too little even to start: the loader gave up before main.
            EXPECT_EQ(after, (Tree{{"big.png", "=old"}})) << kib << " KiB";
            continue;
        }
        if (got.status == 0) {
            EXPECT_EQ(got.err, header) << kib << " KiB";
            EXPECT_EQ(after, (Tree{{"big.png", "=" + picture}})) << kib << " KiB";
        } else {
            ++failures;
            EXPECT_EQ(got.err, header + "Out of memory!\n") << kib << " KiB";
            EXPECT_EQ(after, (Tree{{"big.png", "=old"}})) << kib << " KiB";
        }
    }
    EXPECT_GT(failures, 0);
}

} // namespace

namespace {

// On Windows the temporary is hidden from its creation (a leading dot hides
// nothing there), and the picture in place is not. Wine keeps a file's
// Windows attributes in the user.DOSATTRIB attribute, which strace shows it
// set; it counts a dot name as hidden by itself unless ShowDotFiles is set
// in its prefix, as the packaging check sets it.
TEST(Program, WindowsTemporaryIsHiddenUntilItHasTheName) {
    const char *wine = std::getenv("VANTREL_WRAPPER");
    if (!windows() || wine == nullptr || test::find_program("strace").empty()) {
        GTEST_SKIP() << "needs: the Windows build under wine; strace";
    }
    for (const Tree &before : {kInOnly, Tree{{"in.vms", kIn}, {"photo.jpg", "=old"}}}) {
        test::Scratch scratch;
        scratch.populate(before);
        const std::string log = scratch.path() + ".log";
        Invocation call = args({"in.vms"});
        call.under = {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=fsetxattr,setxattr",
                      "--",     wine};
        Result got = run(scratch.path(), call);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(scratch.tree(), kExtracted);
        const std::string trace = test::read_file(log);
        std::remove(log.c_str());
        // The hidden bit is 0x2 of the attributes, which wine writes in hex.
        bool hidden_at_creation = false;
        for (std::size_t at = trace.find("/.vantrel-"); at != std::string::npos;
             at = trace.find("/.vantrel-", at + 1)) {
            const std::size_t value = trace.find("\"user.DOSATTRIB\", \"0x", at);
            const std::size_t end = trace.find('\n', at);
            if (value != std::string::npos && value < end) {
                const unsigned long bits = std::strtoul(trace.c_str() + value + 21, nullptr, 16);
                hidden_at_creation = hidden_at_creation || (bits & 0x2U) != 0;
            }
        }
        EXPECT_TRUE(hidden_at_creation) << trace;
        char value[64] = {};
        const ssize_t size = getxattr((scratch.path() + "/photo.jpg").c_str(), "user.DOSATTRIB",
                                      value, sizeof value - 1);
        const unsigned long bits = size > 0 ? std::strtoul(value, nullptr, 16) : 0;
        EXPECT_EQ(bits & 0x2U, 0U) << value;
    }
}

// Another process creates `appears` in `dir` the moment the run's temporary
// appears there, as a user sharing the folder could. `first` says whether
// it came before the temporary took the name: the temporary still stood
// there when the file was made. The run is held still meanwhile: wine's
// server renames by looking for the name and then renaming, two steps that
// Windows takes as one, and a file made between them would be lost by
// wine, not by the tool. Held, the tool can ask the server for nothing
// more; what it asked before is done once the server has answered a whole
// run of another program in the same prefix, since the server answers its
// clients' requests one at a time, all that stand ready before it waits
// again, and that run asks and waits for many in turn.
class Appearing {
public:
    Appearing(const std::string &dir, std::string appears)
        : dir_(dir), appears_(std::move(appears)), watch_(inotify_init1(IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(watch_, dir.c_str(), IN_CREATE), 0);
        thread_ = std::thread([this] { watch(); });
    }
    Appearing(const Appearing &) = delete;
    Appearing &operator=(const Appearing &) = delete;
    ~Appearing() {
        stop_ = true;
        thread_.join();
        close(watch_);
    }
    bool first() const { return first_; }

private:
    void watch() {
        alignas(inotify_event) char events[4096];
        pollfd wait = {watch_, POLLIN, 0};
        while (!stop_) {
            if (poll(&wait, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len > 0 && std::strncmp(event->name, ".vantrel-", 9) == 0) {
                    appear(dir_ + "/" + event->name);
                    return;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    void appear(const std::string &temporary) {
        test::with_run_held([&] {
            if (test::run_beside({"-h"}) != 0 || access(temporary.c_str(), F_OK) != 0) {
                return;
            }
            const int file = open((dir_ + "/" + appears_).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0) {
                const bool wrote = write(file, "theirs", 6) == 6;
                first_ = close(file) == 0 && wrote;
            }
        });
    }
    std::string dir_;
    std::string appears_;
    int watch_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> first_{false};
    std::thread thread_;
};

// A stored name that stood free when the tool looked takes nothing that
// appears under it meanwhile, nor behind it as the long name of the short
// alias that was stored. The other process comes first almost always; a run
// where it came too late is tried again.
struct AppearingRow {
    const char *name;
    Vms file;
    const char *appears;
};

void PrintTo(const AppearingRow &row, std::ostream *out) { *out << row.name; }

const AppearingRow kAppearingRows[] = {
    {"the stored name", stored("image/jpeg photo.jpg", "NEW"), "photo.jpg"},
    {"the long name behind a short alias", kAlias, "averylongfilename.jpeg"},
};

class FileThatAppears : public testing::TestWithParam<AppearingRow> {};

TEST_P(FileThatAppears, IsKeptOnWindows) {
    const AppearingRow &row = GetParam();
    if (!windows()) {
        GTEST_SKIP() << "needs: the Windows build under wine (on Linux a new name's file is "
                        "unnamed until it takes the name)";
    }
    bool first = false;
    for (int attempt = 0; attempt < 10 && !first; ++attempt) {
        test::Scratch scratch;
        scratch.populate({{"in.vms", entry(row.file)}});
        Result got;
        {
            Appearing other(scratch.path(), row.appears);
            got = run(scratch.path(), args({"in.vms"}));
            first = other.first();
        }
        if (first) {
            EXPECT_EQ(got.err, refuses(row.file));
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(scratch.tree(),
                      (Tree{{"in.vms", entry(row.file)}, {row.appears, "=theirs"}}));
        }
    }
    EXPECT_TRUE(first) << "the other process never came first";
}

INSTANTIATE_TEST_SUITE_P(Windows, FileThatAppears, testing::ValuesIn(kAppearingRows),
                         test::RowName{});

// Another user's file in a shared folder passes on nothing: the picture
// that replaces it grants the user running the tool alone, with the system
// and the administrators. Wine shows a file of another Unix user as owned by
// someone else, and the picture's access list in its Unix mode, where
// everyone's entry is the bits for others.
TEST(Program, WindowsAnothersFileGrantsNoMore) {
    if (!windows() || geteuid() != 0) {
        GTEST_SKIP() << "needs: the Windows build under wine; root, to give a file away";
    }
    test::Scratch scratch;
    scratch.populate({{"in.vms", kIn}, {"photo.jpg", "=old"}});
    const std::string photo = scratch.path() + "/photo.jpg";
    ASSERT_EQ(chown(photo.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(photo.c_str(), 0666), 0);
    Result got = run(scratch.path(), args({"in.vms"}));
    EXPECT_EQ(got.err, kPhoto);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(scratch.tree(), kExtracted);
    struct stat after = {};
    ASSERT_EQ(stat(photo.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07U, 0U) << std::oct << after.st_mode;
}

} // namespace
