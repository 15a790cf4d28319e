#include "picture/extract.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/runner.h"
#include "tests/support.h"

namespace {

using test::report;
using test::Tree;
using test::Vms;
using test::vms;

const std::string kNotPicture =
    "This is either not a DreamKey picture, or it has not been converted into a .vms file\n";

// The photo every row starts from; a row changes one field of it.
Vms photo() { return test::photo(300); }
const std::string kPicture = photo().picture;
const std::string kPhoto = test::report(photo());
Vms photo_with(std::string description) { return photo().with_description(std::move(description)); }

// In a Tree, "=" and the contents stand for a file and "/" for a directory. `after` is the whole
// directory, hidden names included, as the .profile row needs, so a temporary file left behind
// fails the row.
struct Row {
    const char *name;
    std::string input;
    Tree before; // the working directory before the run
    std::string lines;
    int status;
    Tree after;
};

struct Outcome {
    std::string lines;
    int status;
    Tree after;
};

// Runs the extraction on `input` in an empty scratch folder holding
// `before`, and returns what it wrote, its status and the folder after.
Outcome run(const std::string &input, const Tree &before) {
    // Locals end in reverse order, so `here` is gone before the scratch directory it works in.
    test::Scratch scratch;
    scratch.populate(before);
    test::WorkIn here(scratch.path());
    // An unnamed file outside the scratch directory, so the input never appears in the tree that
    // is compared.
    std::FILE *stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    std::fwrite(input.data(), 1, input.size(), stream);
    // Back to the first byte. C also requires a reposition between writing a stream and reading
    // it.
    std::rewind(stream);
    test::StderrCapture capture;
    int status = extract_picture(stream);
    // A braced list is evaluated from left to right, so the capture is finished before the tree is
    // read.
    return {capture.finish(), status, scratch.tree()};
}

// Rows put this in place beforehand. Where the run must fail, finding it again shows that the old
// file was left alone.
const std::string kOld = "=old contents";

// clang-format off
const Row kRows[] = {
    // The header block.
    {"empty file has no header", "", {}, "Failed to read VMS header.\n", 1, {}},
    {"one byte short of a header", vms(photo()).substr(0, 703), {}, "Failed to read VMS header.\n",
     1, {}},
    {"signature in lower case", vms(photo().with_signature("dk picture")),
     {}, kNotPicture, 0, {}},
    {"tenth signature byte differs",
     vms(photo().with_signature("DK Picturf")), {}, kNotPicture, 0, {}},
    {"only ten bytes are compared",
     vms(photo().with_signature("DK Picture, really", '\xff')),
     {}, kPhoto, 0, {{"photo.jpg", "=" + kPicture}}},

    // The length, low byte first.
    {"length 528 from 0x10 0x02", vms(photo().with_length(528).with_picture(test::pattern(528))), {},
     report(528, "image/jpeg photo.jpg", "photo.jpg"), 0,
     {{"photo.jpg", "=" + test::pattern(528)}}},
    {"length 65535", vms(photo().with_length(65535).with_picture(test::pattern(65535))), {},
     report(65535, "image/jpeg photo.jpg", "photo.jpg"), 0,
     {{"photo.jpg", "=" + test::pattern(65535)}}},
    {"bytes after the picture are ignored",
     vms(photo().with_trailer("trailing")), {}, kPhoto, 0,
     {{"photo.jpg", "=" + kPicture}}},
    {"length 0 fails as out of memory", vms(photo().with_length(0).with_picture("")), {},
     report(0, "image/jpeg photo.jpg", "photo.jpg") + "Out of memory!\n", 1, {}},
    {"picture shorter than its length", vms(photo().with_length(1000).with_picture(test::pattern(999))),
     {{"photo.jpg", kOld}},
     report(1000, "image/jpeg photo.jpg", "photo.jpg") +
         "Failed to read 1000 bytes from DCI file.\n",
     1, {{"photo.jpg", kOld}}},

    // The description and the name taken from it.
    {"only the first blank splits", vms(photo_with("image/gif my pic.gif")), {},
     report(300, "image/gif my pic.gif", "my pic.gif"), 0, {{"my pic.gif", "=" + kPicture}}},
    {"description fills all 48 bytes",
     vms(photo_with("image/png " + std::string(38, 'n'))), {},
     report(300, "image/png " + std::string(38, 'n'), std::string(38, 'n')), 0,
     {{std::string(38, 'n'), "=" + kPicture}}},
    {"blank after the terminator does not count",
     vms(photo_with(std::string("image/png\0 x.png", 16))), {},
     report(300, "image/png", "") + "Failed to open \"\" for output.\n", 1, {}},
    {"empty description, no name", vms(photo_with("")), {},
     report(300, "", "") + "Failed to open \"\" for output.\n", 1, {}},
    {"blank last gives an empty name", vms(photo_with("image/png ")), {},
     report(300, "image/png ", "") + "Failed to open \"\" for output.\n", 1, {}},
    // A name with a control is shown masked and refused: created, it
    // would drive the terminal or disguise itself wherever it is listed.
    {"C0 controls and DEL shown masked, refused",
     vms(photo_with("image/png a\x1b[2J\nb\x1f\x7f.png")), {},
     report(300, "image/png a?[2J?b??.png", "a?[2J?b??.png") +
         "Failed to open \"a?[2J?b??.png\" for output.\n",
     1, {}},
    {"C1 controls shown masked, refused",
     vms(photo_with("image/png \x9b" "2J\xc2\x9b.png")), {},
     report(300, "image/png ?2J??.png", "?2J??.png") + "Failed to open \"?2J??.png\" for output.\n",
     1, {}},
    {"bidi override shown masked, refused",
     vms(photo_with("image/png x\xe2\x80\xaegnp.txt")), {},
     report(300, "image/png x???gnp.txt", "x???gnp.txt") +
         "Failed to open \"x???gnp.txt\" for output.\n",
     1, {}},
    // Bytes that are not UTF-8 (a name in an older encoding) are shown as
    // question marks and made as they are.
    {"bytes that are not UTF-8 shown as question marks, made",
     vms(photo_with("image/png \x9b" "2J\xe9.png")), {},
     report(300, "image/png ?2J?.png", "?2J?.png"), 0, {{"\x9b" "2J\xe9.png", "=" + kPicture}}},
    {"hidden name refused", vms(photo_with("image/png .profile")), {{".profile", kOld}},
     report(300, "image/png .profile", ".profile") + "Failed to open \".profile\" for output.\n",
     1, {{".profile", kOld}}},
    {"name like an option refused", vms(photo_with("image/png -rf")), {{"-rf", kOld}},
     report(300, "image/png -rf", "-rf") + "Failed to open \"-rf\" for output.\n", 1,
     {{"-rf", kOld}}},
    {"dash inside a name is made", vms(photo_with("image/png x-y.png")), {},
     report(300, "image/png x-y.png", "x-y.png"), 0, {{"x-y.png", "=" + kPicture}}},
    {"UTF-8 names are shown as they are", vms(photo_with("image/png caf\xc3\xa9 \xe6\x97\xa5.png")),
     {}, report(300, "image/png caf\xc3\xa9 \xe6\x97\xa5.png", "caf\xc3\xa9 \xe6\x97\xa5.png"), 0,
     {{"caf\xc3\xa9 \xe6\x97\xa5.png", "=" + kPicture}}},
    {"one-character name", vms(photo_with("image/png a")), {}, report(300, "image/png a", "a"), 0,
     {{"a", "=" + kPicture}}},

    // Names that would leave the current directory, or are not plain files.
    {"directory part refused", vms(photo_with("image/png sub/x.png")), {{"sub", "/"}},
     report(300, "image/png sub/x.png", "sub/x.png") + "Failed to open \"sub/x.png\" for output.\n",
     1, {{"sub", "/"}}},
    {"absolute path refused", vms(photo_with("image/png /tmp/x.png")), {},
     report(300, "image/png /tmp/x.png", "/tmp/x.png") +
         "Failed to open \"/tmp/x.png\" for output.\n",
     1, {}},
    {"dot refused", vms(photo_with("image/png .")), {},
     report(300, "image/png .", ".") + "Failed to open \".\" for output.\n", 1, {}},
    {"dot dot refused", vms(photo_with("image/png ..")), {},
     report(300, "image/png ..", "..") + "Failed to open \"..\" for output.\n", 1, {}},
    {"backslash refused", vms(photo_with("image/png a\\b")), {},
     report(300, "image/png a\\b", "a\\b") + "Failed to open \"a\\b\" for output.\n", 1, {}},
    {"colon refused", vms(photo_with("image/png c:x")), {},
     report(300, "image/png c:x", "c:x") + "Failed to open \"c:x\" for output.\n", 1, {}},
    {"refused name shown masked", vms(photo_with("image/png \x1b]0;/x")), {},
     report(300, "image/png ?]0;/x", "?]0;/x") + "Failed to open \"?]0;/x\" for output.\n", 1, {}},

    // What was there before.
    {"existing file is replaced", vms(photo()), {{"photo.jpg", kOld}}, kPhoto, 0,
     {{"photo.jpg", "=" + kPicture}}},
    {"existing directory refused", vms(photo()), {{"photo.jpg", "/"}},
     kPhoto + "Failed to open \"photo.jpg\" for output.\n", 1, {{"photo.jpg", "/"}}},
};

// Failures name the row, not its bytes.
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Extraction : public testing::TestWithParam<Row> {};

TEST_P(Extraction, LinesStatusAndFiles) {
    const Row &row = GetParam();
    // The checks below are EXPECT, so a failing row shows its lines, status and files together.
    Outcome got = run(row.input, row.before);
    EXPECT_EQ(got.lines, row.lines);
    EXPECT_EQ(got.status, row.status);
    EXPECT_EQ(got.after, row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, Extraction, testing::ValuesIn(kRows), test::RowName{});

// Runs the extraction of the photo in the current directory under `mask`.
int extract_photo_under(mode_t mask) {
    // The umask belongs to the process, so the old one is put back below. Nothing between returns
    // early, not even a failed EXPECT.
    mode_t previous = umask(mask);
    std::FILE *stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    std::string input = vms(photo());
    std::fwrite(input.data(), 1, input.size(), stream);
    std::rewind(stream);
    test::StderrCapture capture;
    int status = extract_picture(stream);
    // The lines are dropped here; the callers look at the status and the file.
    capture.finish();
    umask(previous);
    return status;
}

// A new file gets what any program's create would give it.
TEST(Extraction, NewFileModeFollowsTheUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        test::Scratch scratch;
        test::WorkIn here(scratch.path());
        EXPECT_EQ(extract_photo_under(mask), 0);
        EXPECT_EQ(test::mode_of("photo.jpg"), 0666 & ~mask) << "umask " << mask;
    }
}

// A replaced file passes its permission bits on, whatever the umask, so a
// private file stays private. A picture is data: no execute, setuid, setgid
// or sticky bit is carried.
struct ModeRow {
    const char *name;
    mode_t old;
    mode_t mask;
    mode_t expected;
};

void PrintTo(const ModeRow &row, std::ostream *out) { *out << row.name; }

const ModeRow kModeRows[] = {
    {"private, umask 022", 0600, 022, 0600},
    {"group read, umask 077", 0640, 077, 0640},
    {"executable", 0755, 022, 0644},
    {"read-only", 0400, 022, 0400},
    {"setuid", 04755, 0, 0644},
    {"setgid, sticky, all", 03777, 0, 0666},
};

class ModeOfAReplacedFile : public testing::TestWithParam<ModeRow> {};

TEST_P(ModeOfAReplacedFile, IsKept) {
    const ModeRow &row = GetParam();
    test::Scratch scratch;
    test::WorkIn here(scratch.path());
    test::write_file("photo.jpg", "old");
    ASSERT_EQ(chmod("photo.jpg", row.old), 0);
    EXPECT_EQ(extract_photo_under(row.mask), 0);
    EXPECT_EQ(test::mode_of("photo.jpg"), row.expected);
    EXPECT_EQ(test::read_file("photo.jpg"), kPicture);
}

INSTANTIATE_TEST_SUITE_P(Extraction, ModeOfAReplacedFile, testing::ValuesIn(kModeRows),
                         test::RowName{});

// A link's own mode is no file's: the picture gets what a new file gets, and
// the link's target keeps its own.
TEST(Extraction, ReplacedLinkPassesNoMode) {
    test::Scratch scratch;
    test::WorkIn here(scratch.path());
    test::write_file("target", "old");
    ASSERT_EQ(chmod("target", 0600), 0);
    ASSERT_EQ(symlink("target", "photo.jpg"), 0);
    EXPECT_EQ(extract_photo_under(022), 0);
    EXPECT_EQ(test::mode_of("photo.jpg"), 0644U);
    EXPECT_EQ(test::mode_of("target"), 0600U);
}

// The fixtures here and every script's VMS files come from two makers that
// must agree byte for byte: the script's layout is written out apart from
// the tool's, so a wrong offset on either side shows.
struct FixtureRow {
    const char *name;
    Vms fields;
};

void PrintTo(const FixtureRow &row, std::ostream *out) { *out << row.name; }

const FixtureRow kFixtureRows[] = {
    {"photo", photo()},
    {"stored length", photo().with_length(10)},
    {"65,535 bytes", photo().with_picture(test::pattern(65535))},
    {"other signature", photo().with_signature("dk picture")},
    {"full description", photo_with("image/png " + std::string(38, 'n'))},
};

class Fixtures : public testing::TestWithParam<FixtureRow> {};

TEST_P(Fixtures, AgreeWithTheScriptMaker) {
    const FixtureRow &row = GetParam();
    const std::string script = test::source_file("tests/make_vms.sh");
    if (script.empty()) {
        GTEST_SKIP() << "needs: the source tree readable";
    }
    test::Scratch scratch;
    const std::string picture = scratch.path() + "/picture";
    const std::string made = scratch.path() + "/made.vms";
    test::write_file(picture, row.fields.picture);
    const std::string length = row.fields.length < 0 ? "" : std::to_string(row.fields.length);
    // The fields go to the script as arguments, the files as redirections.
    const std::string command = "bash \"$0\" \"$1\" \"$2\" \"$3\" <\"$4\" >\"$5\"";
    ASSERT_EQ(test::run_program("bash", {"-c", command, script, row.fields.description, length,
                                         row.fields.signature, picture, made}),
              0);
    EXPECT_EQ(test::read_file(made), vms(row.fields));
}

INSTANTIATE_TEST_SUITE_P(Script, Fixtures, testing::ValuesIn(kFixtureRows), test::RowName{});

} // namespace
