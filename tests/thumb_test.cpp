// The thumbnailer: its size rule and choice of decoder, its confinement, its
// output written whole or not at all, and the helper run as a service runs
// it, on pictures of each kind and on hostile files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/linux_confine.h"
#include "tests/needs.h"
#include "tests/runner.h"
#include "tests/support.h"
#include "thumb/thumbnail.h"

namespace {

using test::Scratch;
using test::Tree;

// ---- the size rule and the decoders

struct FitRow {
    const char *name; // cppcheck-suppress unusedStructMember
    int width, height, edge;
    bool fits;
    int fitted_width, fitted_height;
};

class FittedSize : public testing::TestWithParam<FitRow> {};

TEST_P(FittedSize, KeepsTheAspectAndNeverScalesUp) {
    const FitRow &row = GetParam();
    int width = -1;
    int height = -1;
    ASSERT_EQ(fitted_size(row.width, row.height, row.edge, width, height), row.fits);
    if (row.fits) {
        EXPECT_EQ(width, row.fitted_width);
        EXPECT_EQ(height, row.fitted_height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FittedSize,
    testing::Values(
        FitRow{"wide", 300, 150, 128, true, 128, 64}, FitRow{"tall", 150, 300, 128, true, 64, 128},
        FitRow{"rounded", 400, 300, 128, true, 128, 96},
        FitRow{"to_the_nearest", 300, 200, 128, true, 128, 85},
        FitRow{"smaller_kept", 16, 16, 128, true, 16, 16},
        FitRow{"edge_kept", 128, 100, 128, true, 128, 100},
        FitRow{"thin_keeps_a_pixel", 65535, 1, 128, true, 128, 1},
        FitRow{"tall_and_thin_keeps_a_pixel", 1, 65535, 128, true, 1, 128},
        FitRow{"most_pixels", 4096, 4096, 1024, true, 1024, 1024},
        FitRow{"one_pixel_too_many", 4097, 4096, 1024, false, 0, 0},
        FitRow{"a_side_alone_is_no_limit", 65535, 65535, 128, false, 0, 0},
        FitRow{"no_width", 0, 10, 128, false, 0, 0}, FitRow{"no_height", 10, 0, 128, false, 0, 0},
        FitRow{"no_edge", 10, 10, 0, false, 0, 0}, FitRow{"negative", -5, 10, 128, false, 0, 0}),
    test::RowName{});

struct DecoderRow {
    const char *name; // cppcheck-suppress unusedStructMember
    const char *type;
    const char *decoder; // null: not decoded
};

class DecoderFor : public testing::TestWithParam<DecoderRow> {};

TEST_P(DecoderFor, OnlyThreeKindsByTheirType) {
    const DecoderRow &row = GetParam();
    const char *decoder = decoder_for(row.type);
    if (row.decoder == nullptr) {
        EXPECT_EQ(decoder, nullptr);
    } else {
        ASSERT_NE(decoder, nullptr);
        EXPECT_STREQ(decoder, row.decoder);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DecoderFor,
                         testing::Values(DecoderRow{"png", "image/png", "image/png"},
                                         DecoderRow{"jpeg", "image/jpeg", "image/jpeg"},
                                         DecoderRow{"gif", "image/gif", "image/gif"},
                                         DecoderRow{"any_case", "Image/PNG", "image/png"},
                                         DecoderRow{"xpm", "image/x-xpixmap", nullptr},
                                         DecoderRow{"svg", "image/svg+xml", nullptr},
                                         DecoderRow{"bmp", "image/bmp", nullptr},
                                         DecoderRow{"longer", "image/pngx", nullptr},
                                         DecoderRow{"shorter", "image/pn", nullptr},
                                         DecoderRow{"empty", "", nullptr}),
                         test::RowName{});

// What runs before the decoding (the helper enters its domain there) is
// asked first, and its refusal stops the decoding: no decoder sees a byte.
struct BeforeRow {
    const char *name; // cppcheck-suppress unusedStructMember
    bool allows;
    Thumbnail made;
};

class BeforeDecoding : public testing::TestWithParam<BeforeRow> {};

TEST_P(BeforeDecoding, IsAskedAndItsRefusalStopsTheDecoding) {
    const BeforeRow &row = GetParam();
    const std::string file =
        test::vms(test::Vms{}
                      .with_description("image/png x")
                      .with_picture(test::read_file(test::source_file("tests/samples/rgb.png"))));
    struct Asked {
        bool allows;
        int times;
    } asked{row.allows, 0};
    unsigned char *png = nullptr;
    std::size_t size = 0;
    const Thumbnail made = make_thumbnail(
        reinterpret_cast<const unsigned char *>(file.data()), file.size(), 128,
        [](void *context) {
            auto *a = static_cast<Asked *>(context);
            ++a->times;
            return a->allows;
        },
        &asked, png, size);
    EXPECT_EQ(made, row.made);
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(png != nullptr, row.made == Thumbnail::kMade);
    g_free(png);
}

INSTANTIATE_TEST_SUITE_P(Rows, BeforeDecoding,
                         testing::Values(BeforeRow{"allows", true, Thumbnail::kMade},
                                         BeforeRow{"refuses", false, Thumbnail::kNotConfined}),
                         test::RowName{});

// ---- the helper as a service runs it

std::string sample(const std::string &name) {
    return test::read_file(test::source_file("tests/samples/" + name));
}

struct HelperRun {
    int status = -1;
    std::string err;
    double seconds = 0;
    long peak_kb = 0; // the helper's and its child's, the larger
};

// Runs the helper with `args` in `dir`, its standard error captured; under
// the command `under` where one is given.
HelperRun run_helper(const std::string &dir, const std::vector<std::string> &args,
                     const std::vector<std::string> &under = {}) {
    Scratch errors;
    const std::string err_path = errors.path() + "/err";
    std::vector<std::string> words = under;
    words.emplace_back(VANTREL_THUMBNAILER);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        // cppcheck-suppress useStlAlgorithm
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    HelperRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peak_kb = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.err = test::read_file(err_path);
    return run;
}

// The folders a run may touch: its working folder and the output's.
struct Folders {
    Scratch work;
    Scratch out;
    std::string output() const { return out.path() + "/out.png"; }
    // Writes in.vms, a PNG in its file, and returns its path.
    std::string png_input() const {
        std::string input = work.path() + "/in.vms";
        test::write_file(
            input,
            test::vms(test::Vms{}.with_description("image/png x").with_picture(sample("rgb.png"))));
        return input;
    }
};

struct SampleRow {
    const char *name; // cppcheck-suppress unusedStructMember
    const char *file;
    const char *type;
    int edge;
    int width, height;
    bool alpha;
};

class Thumbnails : public testing::TestWithParam<SampleRow> {};

TEST_P(Thumbnails, ArePngsOfTheShownSizeAndNothingElse) {
    const SampleRow &row = GetParam();
    Folders folders;
    const std::string input = folders.work.path() + "/in.vms";
    test::write_file(input, test::vms(test::Vms{}
                                          .with_description(std::string(row.type) + " x")
                                          .with_picture(sample(row.file))));
    const HelperRun run =
        run_helper(folders.work.path(), {"-s", std::to_string(row.edge), input, folders.output()});
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    GError *error = nullptr;
    GdkPixbuf *thumbnail = gdk_pixbuf_new_from_file(folders.output().c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), row.width);
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), row.height);
    EXPECT_EQ(gdk_pixbuf_get_has_alpha(thumbnail) != FALSE, row.alpha);
    g_object_unref(thumbnail);
    EXPECT_EQ(test::read_file(folders.output()).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(test::mode_of(folders.output()) & 07777U, 0600U);
    // Nothing else, in the output's folder or the working one.
    EXPECT_EQ(folders.out.tree().size(), 1U);
    EXPECT_EQ(folders.work.tree().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Thumbnails,
    testing::Values(
        SampleRow{"png_normal", "rgb.png", "image/png", 128, 128, 64, false},
        SampleRow{"png_large", "rgb.png", "image/png", 256, 256, 128, false},
        // Every digit of a size is read: 9 too.
        SampleRow{"png_at_96", "rgb.png", "image/png", 96, 96, 48, false},
        SampleRow{"png_never_scaled_up", "small.png", "image/png", 256, 16, 16, false},
        SampleRow{"png_smallest_edge", "rgb.png", "image/png", 1, 1, 1, false},
        SampleRow{"png_alpha_kept", "alpha.png", "image/png", 128, 128, 64, true},
        SampleRow{"png_interlaced", "interlaced.png", "image/png", 128, 120, 80, false},
        SampleRow{"png_most_pixels", "most.png", "image/png", 256, 256, 256, false},
        SampleRow{"jpeg_normal", "baseline.jpg", "image/jpeg", 128, 128, 96, false},
        SampleRow{"jpeg_large", "baseline.jpg", "image/jpeg", 256, 256, 192, false},
        SampleRow{"jpeg_progressive", "progressive.jpg", "image/jpeg", 128, 128, 96, false},
        SampleRow{"jpeg_cmyk", "cmyk.jpg", "image/jpeg", 128, 128, 85, true},
        SampleRow{"jpeg_turned_by_its_orientation", "turned.jpg", "image/jpeg", 128, 64, 128,
                  false},
        SampleRow{"jpeg_3000_by_2000", "large.jpg", "image/jpeg", 256, 256, 171, false},
        SampleRow{"jpeg_xx_large", "large.jpg", "image/jpeg", 1024, 1024, 683, false},
        SampleRow{"gif_normal", "still.gif", "image/gif", 128, 128, 64, true},
        SampleRow{"gif_large", "still.gif", "image/gif", 256, 200, 100, true},
        SampleRow{"gif_animated_first_frame", "animated.gif", "image/gif", 128, 128, 96, true},
        SampleRow{"type_in_any_case", "rgb.png", "IMAGE/PNG", 128, 128, 64, false}),
    test::RowName{});

// The helper where a service or a container starts it otherwise: as the
// first process of a PID namespace (unshare --pid, a container's entry),
// where its child's parent is process 1 and must not be taken for a parent
// that is gone; and with standard input closed, where the input is opened
// as descriptor 0.
struct StartRow {
    const char *name; // cppcheck-suppress unusedStructMember
    bool needs_root;
    std::vector<std::string> under;
};

class Start : public testing::TestWithParam<StartRow> {};

TEST_P(Start, MakesTheThumbnail) {
    const StartRow &row = GetParam();
    const std::string missing = row.needs_root ? test::missing({test::Need::kRoot}) : "";
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    Folders folders;
    const std::string input = folders.png_input();
    std::vector<std::string> under = row.under;
    under[0] = test::find_program(under[0]);
    const HelperRun run =
        run_helper(folders.work.path(), {"-s", "128", input, folders.output()}, under);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::read_file(folders.output()).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Start,
    testing::Values(
        StartRow{"as_process_one", true, {"unshare", "--pid", "--fork"}},
        StartRow{"with_standard_input_closed", false, {"sh", "-c", "exec \"$@\" <&-", "sh"}}),
    test::RowName{});

// ---- hostile files: a reason, and the output as it was found

struct HostileRow {
    const char *name; // cppcheck-suppress unusedStructMember
    std::string file;
    const char *reason;
};

std::vector<HostileRow> hostile_rows() {
    const std::string png = sample("rgb.png");
    // Bytes that end as a PNG ends, so that the PNG decoder sees them.
    auto png_end = [](const std::string &bytes) {
        return bytes + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    };
    auto as = [](const char *type, const std::string &picture) {
        return test::vms(
            test::Vms{}.with_description(std::string(type) + " x.png").with_picture(picture));
    };
    return {
        {"no_signature", test::vms(test::Vms{}.with_signature("DK picture").with_picture(png)),
         "the input holds no DreamKey picture"},
        {"shorter_than_a_header", as("image/png", png).substr(0, 600),
         "the input holds no DreamKey picture"},
        {"empty_input", "", "the input holds no DreamKey picture"},
        {"one_byte", "D", "the input holds no DreamKey picture"},
        {"a_header_alone_of_length_0", test::vms(test::Vms{}.with_picture("")),
         "the picture is empty"},
        {"length_0", test::vms(test::Vms{}.with_picture(png).with_length(0)),
         "the picture is empty"},
        {"cut_short", as("image/png", png).substr(0, 704 + 400), "the picture is cut short"},
        {"png_cut_short_by_its_length",
         test::vms(test::Vms{}.with_description("image/png x").with_picture(png).with_length(400)),
         "the picture is cut short"},
        {"jpeg_cut_short_by_its_length",
         test::vms(test::Vms{}
                       .with_description("image/jpeg x")
                       .with_picture(sample("baseline.jpg"))
                       .with_length(3000)),
         "the picture is cut short"},
        {"gif_cut_short_by_its_length",
         test::vms(test::Vms{}
                       .with_description("image/gif x")
                       .with_picture(sample("still.gif"))
                       .with_length(400)),
         "the picture is cut short"},
        // A PNG whose compressed data is broken halfway, its end whole: the
        // decoder stops partway, and no part of it is shown.
        {"png_broken_inside",
         as("image/png",
            [&png] {
                std::string broken = png;
                for (std::size_t at = 60; at < 200; ++at) {
                    broken[at] = static_cast<char>(broken[at] ^ 0x5A);
                }
                return broken;
            }()),
         "the picture cannot be decoded"},
        {"noise_without_an_end", as("image/png", test::pattern(5000)), "the picture is cut short"},
        {"noise_after_the_header", as("image/png", png_end(test::pattern(5000))),
         "the picture cannot be decoded"},
        // The picture is its end and nothing more: whole, and no picture.
        {"nothing_but_its_end", as("image/png", png_end("")), "the picture cannot be decoded"},
        {"unknown_type", as("text/plain", png), "the picture is of a kind that is not shown"},
        {"no_type", as("", png), "the picture is of a kind that is not shown"},
        {"xpm_as_png", as("image/png", png_end(sample("pixmap.xpm"))),
         "the picture cannot be decoded"},
        {"xpm_as_itself", as("image/x-xpixmap", sample("pixmap.xpm")),
         "the picture is of a kind that is not shown"},
        {"svg_as_png", as("image/png", png_end(sample("drawing.svg"))),
         "the picture cannot be decoded"},
        {"svg_as_itself", as("image/svg+xml", sample("drawing.svg")),
         "the picture is of a kind that is not shown"},
        {"jpeg_as_png", as("image/png", png_end(sample("baseline.jpg"))),
         "the picture cannot be decoded"},
        {"png_claims_30000_square", as("image/png", sample("claims_30000.png")),
         "the picture claims too many pixels"},
        {"png_claims_8192_square", as("image/png", sample("claims_8192.png")),
         "the picture claims too many pixels"},
        {"jpeg_claims_60000_square", as("image/jpeg", sample("claims_60000.jpg")),
         "the picture claims too many pixels"},
        {"gif_claims_65535_square", as("image/gif", sample("claims_65535.gif")),
         "the picture claims too many pixels"},
    };
}

struct HostileCase {
    HostileRow row;
    bool empty_output; // made beforehand, as tumbler does
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, SayWhyAndLeaveTheOutputAsItWas) {
    const HostileCase &item = GetParam();
    Folders folders;
    const std::string input = folders.work.path() + "/in.vms";
    test::write_file(input, item.row.file);
    Tree before;
    if (item.empty_output) {
        folders.out.populate({{"out.png", "="}});
        before = folders.out.tree();
    }
    const HelperRun run = run_helper(folders.work.path(), {"-s", "128", input, folders.output()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("vantrel-thumbnailer: ") + item.row.reason + "\n");
    EXPECT_EQ(folders.out.tree(), before);
    EXPECT_EQ(folders.work.tree(), (Tree{{"in.vms", "=" + item.row.file}}));
    EXPECT_LT(run.seconds, 3.0);
    EXPECT_LT(run.peak_kb, 200L * 1024);
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    for (const HostileRow &row : hostile_rows()) {
        cases.push_back({row, false});
        cases.push_back({row, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, Hostile, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase> &row) {
                             return std::string(row.param.row.name) +
                                    (row.param.empty_output ? "_over_an_empty_output" : "");
                         });

// ---- the command line

struct UsageRow {
    const char *name;              // cppcheck-suppress unusedStructMember
    std::vector<std::string> args; // cppcheck-suppress unusedStructMember
};

class Usage : public testing::TestWithParam<UsageRow> {};

TEST_P(Usage, IsTheOneLineAndStatus1) {
    Folders folders;
    const HelperRun run = run_helper(folders.work.path(), GetParam().args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Usage: vantrel-thumbnailer -s SIZE INPUT OUTPUT\n");
    EXPECT_TRUE(folders.work.tree().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Usage,
    testing::Values(UsageRow{"nothing", {}}, UsageRow{"no_size", {"in.vms", "out.png"}},
                    UsageRow{"size_0", {"-s", "0", "in.vms", "out.png"}},
                    UsageRow{"size_beyond_xx_large", {"-s", "1025", "in.vms", "out.png"}},
                    UsageRow{"size_not_a_number", {"-s", "12x", "in.vms", "out.png"}},
                    UsageRow{"size_signed", {"-s", "+128", "in.vms", "out.png"}},
                    UsageRow{"size_empty", {"-s", "", "in.vms", "out.png"}},
                    UsageRow{"another_option", {"-x", "128", "in.vms", "out.png"}},
                    UsageRow{"one_operand_too_many", {"-s", "128", "in.vms", "out.png", "x"}},
                    UsageRow{"one_word_not_help", {"--helpx"}}),
    test::RowName{});

// ---- what the helper asks of the system

// Runs `body` in a child process, which may confine itself for good; its
// exit status, or 128 plus the signal that ended it.
template <typename Body> int in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a domain handles on each Landlock ABI, in the kernel's own values
// (its uapi header): the file rights are bits 0 to 12 from ABI 1, refer
// (13) from 2, truncate (14) from 3, device ioctls (15) from 5; TCP's bind
// and connect (bits 0 and 1) from 4; the two scopes (bits 0 and 1) from 6.
// The attributes the kernel reads are 8, 16 and 24 bytes long.
struct RulesetRow {
    const char *name; // cppcheck-suppress unusedStructMember
    long abi;
    std::uint64_t fs, net, scoped;
    std::size_t size;
};

const RulesetRow kRulesetRows[] = {
    {"abi_1", 1, 0x1FFF, 0, 0, 8},       {"abi_2", 2, 0x3FFF, 0, 0, 8},
    {"abi_3", 3, 0x7FFF, 0, 0, 8},       {"abi_4", 4, 0x7FFF, 3, 0, 16},
    {"abi_5", 5, 0xFFFF, 3, 0, 16},      {"abi_6", 6, 0xFFFF, 3, 3, 24},
    {"abi_7_as_6", 7, 0xFFFF, 3, 3, 24},
};

class Ruleset : public testing::TestWithParam<RulesetRow> {};

TEST_P(Ruleset, HandlesEveryRightTheKernelKnows) {
    const RulesetRow &row = GetParam();
    LandlockRuleset attr{};
    EXPECT_EQ(landlock_ruleset(row.abi, attr), row.size);
    EXPECT_EQ(attr.handled_access_fs, row.fs);
    EXPECT_EQ(attr.handled_access_net, row.net);
    EXPECT_EQ(attr.scoped, row.scoped);
}

INSTANTIATE_TEST_SUITE_P(Rows, Ruleset, testing::ValuesIn(kRulesetRows), test::RowName{});

constexpr int kNoLandlock = 77;

// How many descriptors below 1024 are open, asked of each: a confined
// process may list no folder.
int descriptors_held() {
    int held = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        held += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return held;
}

struct DomainRow {
    const char *name; // cppcheck-suppress unusedStructMember
    // What the confined child tries: 0 when it may, else its errno.
    int (*attempt)(const std::string &scratch);
    int expected;
};

int open_errno(const char *path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    (void)close(fd);
    return 0;
}

const DomainRow kDomainRows[] = {
    {"reads_the_system",
     [](const std::string &) { return open_errno("/usr/lib/os-release", O_RDONLY); }, 0},
    {"reads_the_loader_cache",
     [](const std::string &) { return open_errno("/etc/ld.so.cache", O_RDONLY); }, 0},
    {"writes_no_system_file",
     [](const std::string &) { return open_errno("/usr/lib/os-release", O_WRONLY); }, EACCES},
    {"reads_nothing_else",
     [](const std::string &scratch) { return open_errno((scratch + "/kept").c_str(), O_RDONLY); },
     EACCES},
    {"makes_no_file",
     [](const std::string &scratch) {
         return open_errno((scratch + "/new").c_str(), O_WRONLY | O_CREAT | O_EXCL);
     },
     EACCES},
    {"removes_no_file",
     [](const std::string &scratch) {
         return unlink((scratch + "/kept").c_str()) == 0 ? 0 : errno;
     },
     EACCES},
    {"empties_no_file",
     [](const std::string &scratch) {
         return truncate((scratch + "/kept").c_str(), 0) == 0 ? 0 : errno;
     },
     EACCES},
    {"writes_through_a_descriptor_held_before",
     [](const std::string &) { return write(2, "", 0) == 0 ? 0 : errno; }, 0},
};

class Domain : public testing::TestWithParam<DomainRow> {};

TEST_P(Domain, GrantsReadingTheSystemAlone) {
    const DomainRow &row = GetParam();
    Scratch scratch;
    scratch.populate({{"kept", "=bytes"}});
    const char *const readable[] = {"/usr", "/etc/ld.so.cache", nullptr};
    const int status = in_child([&] {
        const int held = descriptors_held();
        switch (confine_to_reading(readable)) {
        case ::Domain::kEntered:
            break;
        case ::Domain::kNoLandlock:
            return kNoLandlock;
        case ::Domain::kFailed:
            return 100;
        }
        if (descriptors_held() != held) {
            return 99; // the domain's making left a descriptor open
        }
        const int got = row.attempt(scratch.path());
        return got == row.expected ? 0 : 101 + (got & 0x3F);
    });
    if (status == kNoLandlock) {
        GTEST_SKIP() << "needs: a kernel with Landlock";
    }
    EXPECT_EQ(status, 0) << "100: no domain; 99: a descriptor left open; above: the errno plus 101";
    EXPECT_EQ(scratch.tree(), (Tree{{"kept", "=bytes"}}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Domain, testing::ValuesIn(kDomainRows), test::RowName{});

// The domain is entered all the same where a path of the readable list is
// not there (no /etc/ld.so.cache in a bare chroot), and where the helper
// was started with standard input closed (the ruleset is descriptor 0).
struct EnteredRow {
    const char *name; // cppcheck-suppress unusedStructMember
    const char *other_path;
    bool input_closed;
};

const EnteredRow kEnteredRows[] = {
    {"without_a_path_that_is_not_there", "/nonexistent-vantrel-path", false},
    {"with_standard_input_closed", nullptr, true},
};

class DomainEntered : public testing::TestWithParam<EnteredRow> {};

TEST_P(DomainEntered, AllTheSame) {
    const EnteredRow &row = GetParam();
    const char *const readable[] = {"/usr", row.other_path, nullptr};
    const int status = in_child([&] {
        if (row.input_closed) {
            (void)close(0);
        }
        const ::Domain domain = confine_to_reading(readable);
        if (domain == ::Domain::kNoLandlock) {
            return kNoLandlock;
        }
        return domain == ::Domain::kEntered && open_errno("/etc/passwd", O_RDONLY) == EACCES ? 0
                                                                                             : 1;
    });
    if (status == kNoLandlock) {
        GTEST_SKIP() << "needs: a kernel with Landlock";
    }
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, DomainEntered, testing::ValuesIn(kEnteredRows), test::RowName{});

struct ClockRow {
    const char *name; // cppcheck-suppress unusedStructMember
    timespec start, now;
    long milliseconds;
};

const ClockRow kClockRows[] = {
    {"within_a_second", {5, 100000000}, {5, 350000000}, 250},
    {"across_a_second", {5, 900000000}, {6, 100000000}, 200},
    {"late_in_a_second_to_early", {1, 999000000}, {4, 1000000}, 2002},
    {"a_part_of_a_millisecond_dropped", {0, 0}, {0, 1999999}, 1},
};

class Clock : public testing::TestWithParam<ClockRow> {};

TEST_P(Clock, MillisecondsBetweenTwoReadings) {
    const ClockRow &row = GetParam();
    EXPECT_EQ(milliseconds_between(row.start, row.now), row.milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Rows, Clock, testing::ValuesIn(kClockRows), test::RowName{});

// The most bytes the parent takes from its child, in most rows.
constexpr std::size_t kMostTaken = 4096;

struct ChildRow {
    const char *name; // cppcheck-suppress unusedStructMember
    int (*work)(int fd, void *context);
    const char *output;
    ChildEnd end;
    // Long for the processor-time row, whose second of processor time a
    // loaded machine may spread over several.
    int deadline_ms = 1500;
    // AddressSanitizer's allocator ends the process where malloc would fail.
    bool without_sanitizer = false;
    std::size_t max_size = kMostTaken;
};

const std::string kMostBytes(kMostTaken, 'x');
const std::string kTwoParts = std::string(3000, 'p') + std::string(1000, 'q');

// A child's work: hands `first` over, then, a tenth of a second later,
// `second`; 0 when both went.
int in_two_parts(int fd, const std::string &first, const std::string &second) {
    const bool sent =
        send_whole(fd, reinterpret_cast<const unsigned char *>(first.data()), first.size());
    (void)poll(nullptr, 0, 100);
    return sent && send_whole(fd, reinterpret_cast<const unsigned char *>(second.data()),
                              second.size())
               ? 0
               : 1;
}

const ChildRow kChildRows[] = {
    {"hands_back_the_most_bytes",
     [](int fd, void *) {
         return send_whole(fd, reinterpret_cast<const unsigned char *>(kMostBytes.data()),
                           kMostBytes.size())
                    ? 0
                    : 1;
     },
     kMostBytes.c_str(), ChildEnd::kSucceeded},
    {"hands_its_bytes_back",
     [](int fd, void *) {
         return send_whole(fd, reinterpret_cast<const unsigned char *>("PNG"), 3) ? 0 : 1;
     },
     "PNG", ChildEnd::kSucceeded},
    // Bytes that come in two parts are read in two, each after the other.
    {"hands_its_bytes_back_in_two_parts",
     [](int fd, void *) {
         return in_two_parts(fd, std::string(3000, 'p'), std::string(1000, 'q'));
     },
     kTwoParts.c_str(), ChildEnd::kSucceeded},
    {"too_many_bytes_in_two_parts",
     [](int fd, void *) {
         return in_two_parts(fd, std::string(3000, 'x'), std::string(3000, 'x'));
     },
     "", ChildEnd::kTimedOut},
    // Its output closed, the child takes a while to end: the wait sleeps.
    {"ends_a_while_after_its_output",
     [](int fd, void *) {
         const bool sent = send_whole(fd, reinterpret_cast<const unsigned char *>("PNG"), 3);
         (void)close(fd);
         (void)usleep(500000);
         return sent ? 0 : 1;
     },
     "PNG", ChildEnd::kSucceeded},
    // The child works under the caller's signal mask: SIGCHLD, held in the
    // parent while it runs, is not held in the child.
    {"gets_the_callers_signal_mask",
     [](int, void *) {
         sigset_t held;
         return sigprocmask(SIG_BLOCK, nullptr, &held) == 0 && sigismember(&held, SIGCHLD) == 0 ? 0
                                                                                                : 3;
     },
     "", ChildEnd::kSucceeded},
    {"a_status_is_a_failure_and_no_bytes",
     [](int fd, void *) {
         (void)send_whole(fd, reinterpret_cast<const unsigned char *>("PNG"), 3);
         return 3;
     },
     "", ChildEnd::kFailed},
    {"a_signal_is_a_kill",
     [](int, void *) {
         (void)raise(SIGSEGV);
         return 0;
     },
     "", ChildEnd::kKilled},
    {"past_its_memory_limit",
     [](int, void *) {
         if (!confine_limits(64UL << 20U, 2)) {
             return 0;
         }
         void *block = std::malloc(128UL << 20U);
         return block == nullptr ? 3 : 0;
     },
     "", ChildEnd::kFailed, 1500, true},
    {"keeps_a_stricter_limit",
     [](int, void *) {
         const rlimit strict{32UL << 20U, 32UL << 20U};
         rlimit now{};
         return setrlimit(RLIMIT_AS, &strict) == 0 && confine_limits(64UL << 20U, 2) &&
                        getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_max == strict.rlim_max
                    ? 0
                    : 3;
     },
     "", ChildEnd::kSucceeded, 1500, true},
    {"past_its_processor_time",
     [](int, void *) {
         if (confine_limits(64UL << 20U, 1)) {
             for (volatile unsigned long spin = 0;; spin = spin + 1) {
             }
         }
         return 0;
     },
     "", ChildEnd::kKilled, 30000},
    {"past_the_deadline",
     [](int, void *) {
         (void)poll(nullptr, 0, 10000);
         return 0;
     },
     "", ChildEnd::kTimedOut},
    {"past_the_deadline_after_its_output",
     [](int fd, void *) {
         const bool sent = send_whole(fd, reinterpret_cast<const unsigned char *>("PNG"), 3);
         (void)close(fd);
         (void)poll(nullptr, 0, 10000);
         return sent ? 0 : 1;
     },
     "", ChildEnd::kTimedOut},
    // A room for the most bytes that cannot be had: the child is cut off.
    {"no_room_for_its_bytes",
     [](int fd, void *) {
         return send_whole(fd, reinterpret_cast<const unsigned char *>("PNG"), 3) ? 0 : 1;
     },
     "", ChildEnd::kTimedOut, 1500, true, SIZE_MAX - 1},
    {"too_many_bytes",
     [](int fd, void *) {
         const std::string bytes(5000, 'x');
         (void)send_whole(fd, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
         return 0;
     },
     "", ChildEnd::kTimedOut},
};

class Child : public testing::TestWithParam<ChildRow> {};

TEST_P(Child, EndsAsItsWorkDoesWithinTheDeadline) {
    const ChildRow &row = GetParam();
    if (row.without_sanitizer && test::sanitized()) {
        GTEST_SKIP()
            << "needs: a build without AddressSanitizer, whose allocator ends the run at the limit";
    }
    Scratch scratch;
    test::WorkIn here(scratch.path());
    ChildOutput out{};
    const int descriptors = test::open_descriptors();
    const auto start = std::chrono::steady_clock::now();
    rusage before{};
    (void)getrusage(RUSAGE_SELF, &before);
    sigset_t mask_before;
    (void)sigprocmask(SIG_BLOCK, nullptr, &mask_before);
    const ChildEnd end = run_child(row.work, nullptr, row.deadline_ms, row.max_size, out);
    sigset_t mask_after;
    (void)sigprocmask(SIG_BLOCK, nullptr, &mask_after);
    rusage after{};
    (void)getrusage(RUSAGE_SELF, &after);
    // The signals it held while the child ran are let through again.
    for (int signal = 1; signal < SIGRTMIN; ++signal) {
        EXPECT_EQ(sigismember(&mask_after, signal), sigismember(&mask_before, signal))
            << "signal " << signal;
    }
    // The wait sleeps until the child ends or the deadline comes: it
    // never spins.
    const auto seconds_of = [](const rusage &u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double waited = seconds_of(after) - seconds_of(before);
    EXPECT_LT(waited, 0.2) << "seconds of processor time spent waiting";
    EXPECT_EQ(test::open_descriptors(), descriptors) << "a descriptor of the child's was left open";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(end, row.end);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data), out.size), row.output);
    std::free(out.data);
    EXPECT_LT(seconds, row.deadline_ms / 1000.0 + 0.5);
    // A child that ends well is collected as soon as it ends (the longest
    // of them takes half a second), not at the deadline.
    if (row.end == ChildEnd::kSucceeded) {
        EXPECT_LT(seconds, 1.2);
    }
    // A fault leaves no core file behind.
    EXPECT_TRUE(scratch.tree().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, Child, testing::ValuesIn(kChildRows), test::RowName{});

// A parent killed while its child works (a service that gave up on it):
// the child ends with it, at once, and never works on with no one to hand
// its work to. This process takes the orphan in (a subreaper) to see how
// it ended.
TEST(KilledParent, TakesItsChildAlong) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        ChildOutput out{};
        (void)run_child(
            [](int, void *context) {
                const pid_t self = getpid();
                const bool told = write(*static_cast<int *>(context), &self, sizeof self) ==
                                  static_cast<ssize_t>(sizeof self);
                (void)poll(nullptr, 0, 10000);
                return told ? 0 : 1;
            },
            &report[1], 20000, kMostTaken, out);
        _exit(0);
    }
    (void)close(report[1]);
    pid_t child = -1;
    const bool told =
        parent > 0 && read(report[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
    (void)close(report[0]);
    (void)kill(parent, SIGKILL);
    (void)waitpid(parent, nullptr, 0);
    int status = 0;
    pid_t ended = 0;
    for (int turn = 0; told && turn < 100 && ended == 0; ++turn) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) {
            (void)poll(nullptr, 0, 10);
        }
    }
    if (told && ended == 0) {
        (void)kill(child, SIGKILL);
        (void)waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
    ASSERT_TRUE(told);
    EXPECT_EQ(ended, child) << "the child outlived its parent by a second";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// What stands under the output's name before the write, and what the
// write leaves there. "|" is a named pipe, "->" a link, "/" a folder.
struct OutputRow {
    const char *name; // cppcheck-suppress unusedStructMember
    Tree before;
    Written written;
    Tree after;
    const char *output = "out.png"; // in the scratch folder
};

const std::string kPng = "\x89PNG whole";

const OutputRow kOutputRows[] = {
    {"nothing_there_made", {}, Written::kWhole, {{"out.png", "=" + kPng}}},
    {"an_empty_file_filled", {{"out.png", "="}}, Written::kWhole, {{"out.png", "=" + kPng}}},
    {"a_file_with_bytes_kept", {{"out.png", "=old"}}, Written::kOccupied, {{"out.png", "=old"}}},
    {"a_link_not_followed",
     {{"out.png", "->empty"}, {"empty", "="}},
     Written::kOccupied,
     {{"out.png", "->empty"}, {"empty", "="}}},
    {"a_dangling_link_not_followed",
     {{"out.png", "->gone"}},
     Written::kOccupied,
     {{"out.png", "->gone"}}},
    {"a_named_pipe_never_opened", {{"out.png", "|"}}, Written::kOccupied, {{"out.png", "|"}}},
    {"a_folder_kept", {{"out.png", "/"}}, Written::kOccupied, {{"out.png", "/"}}},
    {"in_a_folder_that_is_not_there", {}, Written::kCannotOpen, {}, "gone/out.png"},
};

class Output : public testing::TestWithParam<OutputRow> {};

TEST_P(Output, IsWrittenOnlyWhereNothingOrAnEmptyFileStood) {
    const OutputRow &row = GetParam();
    Scratch scratch;
    scratch.populate(row.before);
    const std::string path = scratch.path() + "/" + row.output;
    EXPECT_EQ(write_whole(path.c_str(), reinterpret_cast<const unsigned char *>(kPng.data()),
                          kPng.size()),
              row.written);
    EXPECT_EQ(scratch.tree(), row.after);
    if (row.written == Written::kWhole && row.before.empty()) {
        EXPECT_EQ(test::mode_of(path) & 07777U, 0600U);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Output, testing::ValuesIn(kOutputRows), test::RowName{});

struct FailedWriteRow {
    const char *name; // cppcheck-suppress unusedStructMember
    Tree before;
    // SIGXFSZ as a shell leaves it: the limit's signal ends the process,
    // but only once the write has been undone.
    bool signal_kills;
};

const FailedWriteRow kFailedWriteRows[] = {
    {"a_file_made_is_removed", {}, false},
    {"a_found_file_is_emptied_again", {{"out.png", "="}}, false},
    {"a_file_made_is_removed_before_the_signal", {}, true},
    {"a_found_file_is_emptied_before_the_signal", {{"out.png", "="}}, true},
};

class FailedWrite : public testing::TestWithParam<FailedWriteRow> {};

TEST_P(FailedWrite, LeavesTheOutputAsItWasFound) {
    const FailedWriteRow &row = GetParam();
    Scratch scratch;
    scratch.populate(row.before);
    const std::string path = scratch.path() + "/out.png";
    // A file-size limit cuts the write short, as a full disk does.
    const int status = in_child([&] {
        const rlimit small{4, 4};
        const rlimit no_core{0, 0};
        (void)signal(SIGXFSZ, row.signal_kills ? SIG_DFL : SIG_IGN);
        if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_FSIZE, &small) != 0) {
            return 2;
        }
        return write_whole(path.c_str(), reinterpret_cast<const unsigned char *>(kPng.data()),
                           kPng.size()) == Written::kCannotWrite
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, row.signal_kills ? 128 + SIGXFSZ : 0);
    EXPECT_EQ(scratch.tree(), row.before);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedWrite, testing::ValuesIn(kFailedWriteRows), test::RowName{});

// A helper started with standard input closed makes its output as
// descriptor 0, which is a descriptor like any other: written whole, or
// removed again where the write fails.
struct Descriptor0Row {
    const char *name; // cppcheck-suppress unusedStructMember
    bool cut_short;   // by a file-size limit
    Written written;
    Tree after;
};

const Descriptor0Row kDescriptor0Rows[] = {
    {"written_whole", false, Written::kWhole, {{"out.png", "=" + kPng}}},
    {"removed_when_cut_short", true, Written::kCannotWrite, {}},
};

class OutputOnDescriptor0 : public testing::TestWithParam<Descriptor0Row> {};

TEST_P(OutputOnDescriptor0, IsLikeAnyOther) {
    const Descriptor0Row &row = GetParam();
    Scratch scratch;
    const std::string path = scratch.path() + "/out.png";
    const int status = in_child([&] {
        const rlimit small{4, 4};
        (void)signal(SIGXFSZ, SIG_IGN);
        if (close(0) != 0 || (row.cut_short && setrlimit(RLIMIT_FSIZE, &small) != 0)) {
            return 2;
        }
        return write_whole(path.c_str(), reinterpret_cast<const unsigned char *>(kPng.data()),
                           kPng.size()) == row.written
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scratch.tree(), row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputOnDescriptor0, testing::ValuesIn(kDescriptor0Rows),
                         test::RowName{});

// Inputs that are not a regular file are never opened; a missing one is
// no input either.
struct InputRow {
    const char *name; // cppcheck-suppress unusedStructMember
    Tree folder;
};

const InputRow kInputRows[] = {
    {"missing", {}},
    {"a_named_pipe", {{"in.vms", "|"}}},
    {"a_folder", {{"in.vms", "/"}}},
};

class Input : public testing::TestWithParam<InputRow> {};

TEST_P(Input, ThatIsNoRegularFileIsRefusedUnopened) {
    const InputRow &row = GetParam();
    Folders folders;
    folders.work.populate(row.folder);
    const HelperRun run = run_helper(
        folders.work.path(), {"-s", "128", folders.work.path() + "/in.vms", folders.output()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vantrel-thumbnailer: the input cannot be read\n");
    EXPECT_TRUE(folders.out.tree().empty());
    EXPECT_EQ(folders.work.tree(), row.folder);
}

INSTANTIATE_TEST_SUITE_P(Rows, Input, testing::ValuesIn(kInputRows), test::RowName{});

// Another user acts between the look at a name and its open: renames a
// file of theirs over the input, or removes it, so that what is opened is
// not what was looked at, or nothing is, and nothing is read; or makes a
// file where the output was not, which is left as they made it.
enum class Act { kRenameOver, kRemove, kMake };

struct AfterLookRow {
    const char *name; // cppcheck-suppress unusedStructMember
    bool output;      // the output's look, else the input's
    Act act;
    const char *line;
    Tree after; // the output's folder
};

const AfterLookRow kAfterLookRows[] = {
    {"input_renamed_over", false, Act::kRenameOver, "the input cannot be read", {}},
    {"input_removed", false, Act::kRemove, "the input cannot be read", {}},
    {"output_made",
     true,
     Act::kMake,
     "the output exists and is not an empty file",
     {{"out.png", "=theirs"}}},
};

class AfterTheLook : public testing::TestWithParam<AfterLookRow> {};

TEST_P(AfterTheLook, WhatAnotherPutThereIsLeftAlone) {
    const AfterLookRow &row = GetParam();
    // LeakSanitizer cannot run under ptrace.
    const std::string missing = test::missing({test::Need::kStrace, test::Need::kUninstrumented});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    Folders folders;
    Scratch traces;
    const std::string input = folders.work.path() + "/in.vms";
    const std::string theirs = folders.work.path() + "/theirs.vms";
    const std::string held = row.output ? folders.output() : input;
    const std::string log = traces.path() + "/log";
    const std::string picture = sample("alpha.png");
    test::write_file(input,
                     test::vms(test::Vms{}.with_description("image/png x").with_picture(picture)));
    test::write_file(theirs,
                     test::vms(test::Vms{}.with_description("image/png y").with_picture(picture)));
    // The look is held for two seconds once it is done; the other acts then.
    std::thread other([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((access(log.c_str(), F_OK) != 0 ||
                test::read_file(log).find("(DELAYED)") == std::string::npos) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        switch (row.act) {
        case Act::kRenameOver:
            EXPECT_EQ(rename(theirs.c_str(), input.c_str()), 0);
            break;
        case Act::kRemove:
            EXPECT_EQ(unlink(input.c_str()), 0);
            break;
        case Act::kMake:
            test::write_file(held, "theirs");
            break;
        }
    });
    const HelperRun run =
        run_helper(folders.work.path(), {"-s", "128", input, folders.output()},
                   {test::find_program("strace"), "-qq", "-o", log, "-P", held, "-e",
                    "trace=newfstatat", "-e", "inject=newfstatat:delay_exit=2000000:when=1", "--"});
    other.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vantrel-thumbnailer: " + std::string(row.line) + "\n");
    EXPECT_EQ(folders.out.tree(), row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, AfterTheLook, testing::ValuesIn(kAfterLookRows), test::RowName{});

// A read of the input that fails is the input's failure; one that a
// signal interrupts is made again.
struct InputReadRow {
    const char *name;  // cppcheck-suppress unusedStructMember
    const char *error; // cppcheck-suppress unusedStructMember
    bool made;
};

class InputRead : public testing::TestWithParam<InputReadRow> {};

TEST_P(InputRead, FailsOrIsMadeAgain) {
    const InputReadRow &row = GetParam();
    // LeakSanitizer cannot run under ptrace; strace tells the input's reads
    // by its path through /proc.
    const std::string missing =
        test::missing({test::Need::kStrace, test::Need::kUninstrumented, test::Need::kProc});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    Folders folders;
    const std::string input = folders.png_input();
    const HelperRun run = run_helper(
        folders.work.path(), {"-s", "128", input, folders.output()},
        {test::find_program("strace"), "-qq", "-o", "/dev/null", "-P", input, "-e", "trace=read",
         "-e", std::string("inject=read:error=") + row.error + ":when=1", "--"});
    EXPECT_EQ(run.status, row.made ? 0 : 1);
    EXPECT_EQ(run.err, row.made ? "" : "vantrel-thumbnailer: the input cannot be read\n");
    EXPECT_EQ(folders.out.tree().size(), row.made ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Rows, InputRead,
                         testing::Values(InputReadRow{"fails", "EIO", false},
                                         InputReadRow{"interrupted", "EINTR", true}),
                         test::RowName{});

class Help : public testing::TestWithParam<const char *> {};

TEST_P(Help, IsTheUsageLineOnStandardOutput) {
    Folders folders;
    const std::string out = folders.out.path() + "/help";
    const int status = in_child([&] {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) {
            return 126;
        }
        execl(VANTREL_THUMBNAILER, VANTREL_THUMBNAILER, GetParam(), static_cast<char *>(nullptr));
        return 127;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::read_file(out), "Usage: vantrel-thumbnailer -s SIZE INPUT OUTPUT\n");
}

INSTANTIATE_TEST_SUITE_P(Words, Help, testing::Values("-h", "--help"),
                         [](const testing::TestParamInfo<const char *> &word) {
                             return std::string(word.param[1] == '-' ? "long" : "short");
                         });

} // namespace
