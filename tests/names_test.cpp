// Which stored names are created, under the rules of each system. Both rule
// sets are plain code, so every host checks both.
#include "picture/names.h"

#include "tests/support.h"
#include <algorithm>

#include <gtest/gtest.h>

namespace {

struct NameRow {
    const char *name;
    bool refused_on_linux;
    bool refused_on_windows;
};

// clang-format off
const NameRow kNames[] = {
    // Plain names, made everywhere.
    {"photo.jpg", false, false},
    {"a", false, false},
    {"my pic.gif", false, false},
    {"caf\xc3\xa9.png", false, false},
    {"x.exe.png", false, false},        // only the last extension counts
    {"a.CON", false, false},
    {"icon.png", false, false},
    {"nul-file.png", false, false},
    {"photo.", false, true},            // Windows drops a last dot...
    {"photo ", false, true},            // ...and a last blank
    {"a.", false, true},
    {" ", false, true},                 // a blank alone
    // The UTF-8 bounds: Windows takes only names that are UTF-8.
    {"\xc3\x80\xc3\x9f.png", false, false},       // U+00C0 and U+00DF
    {"\xed\x9f\xbf\xee\x80\x80.png", false, false}, // U+D7FF and U+E000
    {"\xf1\x80\x80\x80.png", false, false},        // U+40000
    {"\xc3\xa9t\xc3\xa9.png", false, false},       // a first character that is not ASCII
    {"\xed\xbf\xbf.png", false, true},              // U+DFFF, a surrogate
    {"\x80.png", false, true},                       // a lone continuation byte
    {"\xf8\x80\x80\x80.png", false, true},         // no lead byte

    // Never a plain, visible file in the current directory.
    {"", true, true},
    {".", true, true},
    {"..", true, true},
    {".bashrc", true, true},
    {".vantrel-abcdefghijkl", true, true},
    {"..png", true, true},
    {"sub/x.png", true, true},
    {"/tmp/x.png", true, true},
    {"a\\b", true, true},
    {"c:x", true, true},
    {"x.png:stream", true, true},
    // A first '-' makes the name an option to a later `rm *` or `tar cf a *`;
    // a '-' anywhere else is a plain character.
    {"-rf", true, true},
    {"-", true, true},
    {"--help", true, true},
    {"-x.png", true, true},
    {"x-y.png", false, false},
    {"a-.png", false, false},

    // A control would drive a terminal or disguise the name where it is
    // listed (ls, echo *, a file manager): refused everywhere.
    {"\x1b]0;pwned\a\x1b[2J.png", true, true},
    {"tab\there.png", true, true},
    {"line\nbreak.png", true, true},
    {"\x01.png", true, true},
    {"\x1f.png", true, true},
    {"del\x7f.png", true, true},
    {"\xc2\x80.png", true, true},                 // U+0080, the first C1 control
    {"\xc2\x9b" "2J.png", true, true},            // U+009B, CSI
    {"\xc2\x9f.png", true, true},                 // U+009F, the last
    {"\xd8\x9c.png", true, true},                 // U+061C, the Arabic letter mark
    {"\xe2\x80\x8e.png", true, true},             // U+200E
    {"\xe2\x80\x8f.png", true, true},             // U+200F
    {"photo\xe2\x80\xaegnp.sh", true, true},      // U+202E: reads "photohs.png"
    {"\xe2\x80\xaa.png", true, true},             // U+202A
    {"\xe2\x81\xa6.png", true, true},             // U+2066
    {"\xe2\x81\xa9.png", true, true},             // U+2069
    {"\xe2\x80\xa8.png", true, true},             // U+2028, the line separator
    {"\xe2\x80\xa9.png", true, true},             // U+2029
    // Near misses: printable neighbours of the controls, and bytes that are
    // not UTF-8 at all (a name in an older encoding), which a terminal that
    // reads UTF-8 shows as nothing that acts.
    {"\xc2\xa0.png", false, false},               // U+00A0, no control
    {"\xd8\x9b.png", false, false},               // U+061B, a semicolon
    {"\xe2\x80\x8d.png", false, false},           // U+200D, a joiner
    {"\xe2\x80\xab\xe2\x80\xa7.png", true, true}, // U+202B is a control
    {"\xe2\x80\xa7.png", false, false},           // U+2027
    {"\xe2\x81\xa5.png", false, false},           // U+2065
    {"\xe2\x81\xaa.png", false, false},           // U+206A
    {"~.png", false, false},
    {"\x9b" "2J.png", false, true},                // a lone 0x9B: no UTF-8
    {"caf\xe9 \xff.png", false, true},
    {"\xff\x1b[2J.png", true, true}, // a control just after a byte that is no UTF-8

    // Devices, in any case, with or without an extension.
    {"CON", false, true},
    {"con", false, true},
    {"Con.txt", false, true},
    {"NUL.tar.gz", false, true},
    {"aux", false, true},
    {"PRN.", false, true},
    {"COM1", false, true},
    {"com9.log", false, true},
    {"LPT1", false, true},
    {"lpt5.x", false, true},
    {"CON .txt", false, true},
    {"CONIN$", false, true},
    {"conout$.txt", false, true},
    {"Conin$ .log", false, true},
    // COM and LPT with a superscript digit, which Windows reads as the digit.
    {"COM\xc2\xb9", false, true},
    {"com\xc2\xb2.txt", false, true},
    {"LPT\xc2\xb3", false, true},
    {"lpt\xc2\xb9.x", false, true},
    // Near misses: one letter, one digit or one place away from a device.
    {"COM0", false, false},
    {"COM10", false, false},
    {"LPT", false, false},
    {"CONSOLE", false, false},
    {"CONX", false, false},
    {"COX.txt", false, false},
    {"xON", false, false},
    {"XON", false, false},
    {"BUX", false, false},
    {"ORN", false, false},
    {"MUL", false, false},
    {"DOM1", false, false},
    {"KPT1", false, false},
    {"COMA", false, false},
    {"CONIN", false, false},
    {"CONOUT", false, false},
    {"CONIN$X", false, false},
    {"XCONIN$", false, false},
    {"COM\xe2\x81\xb4", false, false},
    {"COM\xc2\xb9" "0", false, false},
    {"COM\xc2\xb0", false, false},
    {"LPT\xc2\xb9\xc2\xb9", false, false},
    {"COM\xc3\xb9", false, false},

    // Not UTF-8: Windows would store other characters than the bytes say.
    {"\xff\xfe.png", false, true},
    {"caf\xe9.png", false, true},

    // Extensions that Windows runs or interprets, in any case.
    {"vantrel.bat", false, true},
    {"vantrel.com", false, true},
    {"setup.EXE", false, true},
    {"x.Cmd", false, true},
    {"a.vbs", false, true},
    {"a.vbe", false, true},
    {"a.js", false, true},
    {"a.jse", false, true},
    {"a.wsf", false, true},
    {"a.wsh", false, true},
    {"a.msc", false, true},
    {"a.ps1", false, true},
    {"a.lnk", false, true},
    {"a.url", false, true},
    {"a.scf", false, true},
    {"a.pif", false, true},
    {"a.scr", false, true},
    {"a.cpl", false, true},
    {"a.dll", false, true},
    {"a.hta", false, true},
    {"a.msi", false, true},
    {"a.msp", false, true},
    {"a.reg", false, true},
    {"a.inf", false, true},
    {"a.jar", false, true},
    {"a.chm", false, true},
    {"a.sct", false, true},
    {"a.wsc", false, true},
    {"a.appref-ms", false, true},
    {"a.settingcontent-ms", false, true},
    {"a.library-ms", false, true},
    {"a.SearchConnector-ms", false, true},
    {"photo.png.exe", false, true},
    {"desktop.ini", false, true},
    {"Desktop.INI", false, true},
    // Near misses: other extensions, or the letters elsewhere in the name.
    {"exe", false, false},
    {"a.exe1", false, true},           // its 8.3 alias is A~1.EXE
    {"a.ex", false, false},
    {"a.jss", false, false},
    {"a.json", false, false},
    {"a.ms", false, false},
    {"a.library", false, false},
    {"bat.png", false, false},
    {"desktop.ini.txt", false, false},
    {"mydesktop.ini", false, false},
    {"desktop.in", false, false},

    // Each group of code-bearing types, in any case; near misses are made.
    {"vantrel.py", false, true},
    {"findstr.PY", false, true},
    {"tool.pyzw", false, true},
    {"macro.docm", false, true},
    {"sheet.XLAM", false, true},
    {"disk.iso", false, true},
    {"disk.vhdx", false, true},
    {"package.msix", false, true},
    {"autorun.inf", false, true},
    {"cert.cer", false, true},
    {"page.mhtml", false, true},
    {"addin.xll", false, true},
    {"shell.msh2xml", false, true},
    {"py.png", false, false},
    {"x.iso.jpg", false, false},
    {"a.pyy", false, false},
    {"a.docx", false, false},
    {"scratch.tmp", false, false},        // on Outlook's list, but opened as data
    {"mail.pst", false, false},
    {"archive.cab", false, false},        // Explorer opens it as a folder
    {"app.apk", false, true},             // an Android package, on Outlook's web list
    {"shapes.vss", false, true},          // a Visio stencil, on its older form
    {"picture.vst", false, false},        // a Targa picture as well as a Visio template
    // Microsoft's blocked types, theme packs, Office add-ins, remote sessions.
    {"a.appcontent-ms", false, true},
    {"a.cdxml", false, true},
    {"a.PSSC", false, true},
    {"a.udl", false, true},
    {"a.search-ms", false, true},
    {"a.themepack", false, true},
    {"a.deskthemepack", false, true},
    {"a.xla", false, true},
    {"a.ppa", false, true},
    {"a.WLL", false, true},
    {"a.xlm", false, true},
    {"a.rdp", false, true},
    // An extension longer than three letters whose first three are a
    // refused type: the 8.3 alias keeps those three (X~1.BAT, X~1.HTA).
    {"x.batx", false, true},
    {"x.htaccess", false, true},
    {"x.scrap", false, true},
    {"x.Comment", false, true},
    // Windows leaves blanks, periods and what a short name cannot hold out
    // of the short extension (non-ASCII letters among them), or, by the
    // older rule, deletes " / \ [ ] : ; = , as well; where nothing is left
    // of the last extension, the one before it counts.
    {"x.b at", false, true},                  // X~1.BAT
    {"x.H T A", false, true},                 // X~1.HTA
    {"x.j s", false, true},                   // X~1.JS
    {"x.b\xc3\xa4" "at", false, true},          // X~1.BAT, the a-umlaut left out
    {"x.bat.;", false, true},                 // X~1.BAT, ";" deleted
    {"x.e;xe", false, true},                  // X~1.EXE by the older rule
    {"x.c=md", false, true},                  // X~1.CMD by the older rule
    {"x.b[at", false, true},                  // X~1.BAT by the older rule
    // Near misses: the type elsewhere, or its first three not a type.
    {"x.b at.png", false, false},             // its extension is PNG
    {"x.bxt", false, false},
    {"x.b+at", false, false},                 // X~1.B_A either way
    {"x.themes.png", false, false},
    {"rdp.jpg", false, false},
    {"x.jpeg", false, false},
    {"x.html", false, false},
    {"x.tiff", false, false},
};
// clang-format on

void PrintTo(const NameRow &row, std::ostream *out) { *out << '"' << row.name << '"'; }

class Names : public testing::TestWithParam<NameRow> {};

TEST_P(Names, EachSystemsRules) {
    const NameRow &row = GetParam();
    EXPECT_EQ(is_refused_everywhere(row.name), row.refused_on_linux) << "Linux";
    EXPECT_EQ(is_refused_on_windows(row.name), row.refused_on_windows) << "Windows";
}

// Names differ in bytes that a test's name cannot hold: the row's number
// comes first.
std::string numbered(const testing::TestParamInfo<NameRow> &row) {
    return std::to_string(row.index) + "_" + test::identifier(row.param.name);
}

INSTANTIATE_TEST_SUITE_P(Stored, Names, testing::ValuesIn(kNames), numbered);

// The Windows texts list every type the Windows rules refuse, each as
// ".type", lower case.
class WindowsText : public testing::TestWithParam<const char *> {};

TEST_P(WindowsText, ListsEveryCodeType) {
    const char *text = GetParam();
    const std::string path = test::source_file(std::string("packaging/windows/") + text);
    if (path.empty()) {
        GTEST_SKIP() << "needs: the source tree readable";
    }
    std::string words = test::read_file(path);
    // Line ends and the punctuation after a list count as blanks.
    std::replace_if(
        words.begin(), words.end(),
        [](char c) { return c == '\n' || c == '\r' || c == ';' || c == ':'; }, ' ');
    for (std::size_t i = 0; i < kWindowsCodeTypeCount; ++i) {
        std::string type = " .";
        for (const char *p = kWindowsCodeTypes[i]; *p != '\0'; ++p) {
            type += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
        }
        EXPECT_NE(words.find(type + " "), std::string::npos) << text << " lacks" << type;
    }
}

std::string text_name(const testing::TestParamInfo<const char *> &text) {
    return test::identifier(text.param);
}

INSTANTIATE_TEST_SUITE_P(Packaging, WindowsText, testing::Values("README.txt.in", "vantrel.txt.in"),
                         text_name);

} // namespace
