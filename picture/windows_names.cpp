// The rules a stored name must pass to be created on Windows. A file of its
// own, so that only a Windows build, and the tests, carry its tables.
#include <cstddef>
#include <cstring>

#include "picture/names.h"
#include "text/display.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the first `count` bytes of `name` spell `word` (upper case) in
// any case, and `word` has exactly `count` letters.
bool spells(const char *name, std::size_t count, const char *word) {
    for (std::size_t i = 0; i < count; ++i) {
        if (word[i] == '\0' || upper(name[i]) != word[i]) {
            return false;
        }
    }
    return word[count] == '\0';
}

// The superscript digits one, two and three in UTF-8, which Windows takes
// for the digits of COM and LPT devices.
constexpr const char *kSuperscripts[] = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};

bool is_windows_device(const char *name) {
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    static const char *const kNumbered[] = {"COM", "LPT"};
    // The device is the part before the first dot, blanks at its end aside.
    std::size_t base = std::strcspn(name, ".");
    while (base > 0 && name[base - 1] == ' ') {
        --base;
    }
    // Plain loops: <algorithm> is more than the portable (musl) build's C
    // headers carry.
    bool device_name = false;
    for (const char *device : kDevices) {
        device_name = device_name || spells(name, base, device);
    }
    // COM or LPT, then one digit from 1 to 9 or one superscript digit.
    bool digit = base == 4 && name[3] >= '1' && name[3] <= '9';
    for (const char *superscript : kSuperscripts) {
        digit = digit || (base == 5 && name[3] == superscript[0] && name[4] == superscript[1]);
    }
    bool numbered = false;
    for (const char *device : kNumbered) {
        numbered = numbered || spells(name, 3, device);
    }
    return device_name || (digit && numbered);
}

} // namespace

// The last extensions that make Windows run or interpret a file rather than
// open it as data, upper case, grouped by why.
// clang-format off
const char *const kWindowsCodeTypes[] = {
    // PATHEXT's defaults: cmd runs them from the current folder before it
    // looks at PATH.
    "COM", "EXE", "BAT", "CMD", "VBS", "VBE", "JS", "JSE", "WSF", "WSH", "MSC", "CPL",
    // Python's: its installer's "Add python.exe to PATH" adds .PY to
    // PATHEXT, and the launcher runs all of them on a double click.
    "PY", "PYW", "PYZ", "PYZW", "PYC", "PYO",
    // Office documents with macros, which Office runs.
    "DOCM", "DOTM", "XLSM", "XLTM", "XLAM", "PPTM", "POTM", "PPAM", "PPSM", "SLDM",
    // Disk images, which Explorer mounts: what they hold carries no mark of
    // the download.
    "ISO", "IMG", "VHD", "VHDX",
    // Office add-ins and the Excel 4 macro sheet, which Office loads and runs.
    "XLA", "PPA", "WLL", "XLM",
    // Installers and packages, which Windows installs on a double click.
    "MSI", "MSP", "MST", "MSU", "APPX", "APPXBUNDLE", "MSIX", "MSIXBUNDLE",
    "APPINSTALLER", "APPLICATION",
    // Remote sessions, which connect on a double click and can hand the
    // user's drives to the other end.
    "RDP",
    // What Explorer and the shell run, link through or read on sight.
    "LNK", "URL", "SCF", "PIF", "SCR", "DLL", "HTA", "REG", "INF", "JAR", "CHM", "SCT", "WSC",
    "PS1", "APPREF-MS", "SETTINGCONTENT-MS", "LIBRARY-MS", "SEARCHCONNECTOR-MS", "SEARCH-MS",
    "APPCONTENT-MS", "UDL",
    // Theme packs, which Windows applies on a double click, as it does a
    // theme.
    "THEMEPACK", "DESKTHEMEPACK",
    // PowerShell's module and session files.
    "CDXML", "PSSC",
    // On the default blocked list of Set-OwaMailboxPolicy (learn.microsoft.com):
    // Android packages; an older form of that page adds Visio's stencils.
    // Its .vst, a Visio template, is also a Targa picture's type, so it is
    // made; .cab, which Explorer opens as a folder, is made too.
    "APK", "VSS",
    // The rest of the attachment types that Outlook blocks, from Microsoft's
    // page "Blocked attachments in Outlook" (support.microsoft.com) as it
    // stood when this list was written, 2026-12-24; .tmp and .pst are on it
    // too, but Windows opens them as data, so they are made.
    "ADE", "ADP", "APP", "ASP", "ASPX", "ASX", "BAS", "BGI", "CER", "CNT", "CRT", "CSH", "DER",
    "DIAGCAB", "FXP", "GADGET", "GRP", "HLP", "HPJ", "HTC", "INS", "ISP", "ITS", "JNLP", "KSH",
    "MAD", "MAF", "MAG", "MAM", "MAQ", "MAR", "MAS", "MAT", "MAU", "MAV", "MAW", "MCF", "MDA",
    "MDB", "MDE", "MDT", "MDW", "MDZ", "MHT", "MHTML", "MSH", "MSH1", "MSH2", "MSHXML",
    "MSH1XML", "MSH2XML", "OPS", "OSD", "PCD", "PL", "PLG", "PRF", "PRG", "PRINTEREXPORT",
    "PS1XML", "PS2", "PS2XML", "PSC1", "PSC2", "PSD1", "PSDM1", "PSM1", "SHB", "SHS", "THEME",
    "VB", "VBP", "VSMACROS", "VSW", "WEBPNP", "WEBSITE", "WS", "WSB", "XBAP", "XLL", "XNK",
};
// clang-format on
const std::size_t kWindowsCodeTypeCount = sizeof kWindowsCodeTypes / sizeof kWindowsCodeTypes[0];

namespace {

// The letters of a type that an 8.3 short name keeps: its first three.
constexpr std::size_t kShortTypeLength = 3;

// The two ways Microsoft's pages give for the characters of a long name
// that a short name cannot hold: RtlGenerate8dot3Name replaces + , ; = [ ]
// with an underscore; the older article on short names deletes
// " / \ [ ] : ; = , (and says nothing of +, which both ways here replace).
enum class ShortRule { kReplacing, kDeleting };

bool one_of(char c, const char *set) {
    for (; *set != '\0'; ++set) {
        if (c == *set) {
            return true;
        }
    }
    return false;
}

// The extension of the 8.3 short name that Windows makes for `name`, by
// `rule`, into `out` (room for kShortTypeLength letters and a terminator);
// its length, 0 where it has none. From the last extension, blanks,
// periods, bytes that are not ASCII (letters such as U+00E4 among them)
// and the characters the rule deletes are left out, those it replaces
// become '_', and the first three that remain, upper case, are the short
// extension; where none remains, the extension before it counts.
std::size_t short_extension(const char *name, ShortRule rule, char *out) {
    const char *end = name + std::strlen(name);
    while (true) {
        const char *start = end;
        while (start > name && start[-1] != '.') {
            --start;
        }
        if (start == name) {
            return 0; // no period before: the base name, no extension
        }
        std::size_t count = 0;
        for (const char *p = start; p < end && count < kShortTypeLength; ++p) {
            const char c = *p;
            if (c == ' ' || static_cast<unsigned char>(c) >= 0x80 ||
                (rule == ShortRule::kDeleting && one_of(c, "\"/\\[]:;=,"))) {
                continue;
            }
            out[count++] = one_of(c, "+,;=[]") ? '_' : upper(c);
        }
        out[count] = '\0';
        if (count > 0) {
            return count;
        }
        end = start - 1; // the period before this extension
    }
}

bool is_windows_program(const char *name) {
    // Only the last extension counts: "x.exe.png" opens as a picture.
    const char *dot = nullptr;
    for (const char *p = name; *p != '\0'; ++p) {
        dot = *p == '.' ? p : dot;
    }
    if (dot == nullptr) {
        return false;
    }
    const char *extension = dot + 1;
    const std::size_t length = std::strlen(extension);
    // On a volume that makes 8.3 names, the short name's extension is made
    // from the long one ("x.batx" has the alias X~1.BAT, "x.b at" X~1.BAT),
    // and cmd runs the file by that name: every way of making it counts.
    char replacing[kShortTypeLength + 1];
    char deleting[kShortTypeLength + 1];
    const std::size_t replaced = short_extension(name, ShortRule::kReplacing, replacing);
    const std::size_t deleted = short_extension(name, ShortRule::kDeleting, deleting);
    bool program = false;
    for (const char *known : kWindowsCodeTypes) {
        program = program || spells(extension, length, known) ||
                  (replaced > 0 && spells(replacing, replaced, known)) ||
                  (deleted > 0 && spells(deleting, deleted, known));
    }
    return program || spells(name, std::strlen(name), "DESKTOP.INI");
}

} // namespace

bool is_refused_on_windows(const char *name) {
    const std::size_t length = std::strlen(name);
    const bool trimmed = length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ');
    return is_refused_everywhere(name) || trimmed || !is_valid_utf8(name) ||
           is_windows_device(name) || is_windows_program(name);
}
