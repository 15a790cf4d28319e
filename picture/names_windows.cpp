// The rules a stored name must pass to be created on Windows. A file of its
// own, so that only a Windows build, and the tests, carry its tables.
#include <cstddef>
#include <cstring>

#include "picture/display.h"
#include "picture/names.h"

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

// Extensions that make Windows run or interpret a file rather than open it
// as data: PATHEXT's defaults, which cmd tries in the current folder before
// PATH, then what Explorer and the shell execute, install, link through or
// read on sight.
constexpr const char *kProgramExtensions[] = {
    "COM",        "EXE",
    "BAT",        "CMD",
    "VBS",        "VBE",
    "JS",         "JSE",
    "WSF",        "WSH",
    "MSC",        "PS1",
    "LNK",        "URL",
    "SCF",        "PIF",
    "SCR",        "CPL",
    "DLL",        "HTA",
    "MSI",        "MSP",
    "REG",        "INF",
    "JAR",        "CHM",
    "SCT",        "WSC",
    "APPREF-MS",  "SETTINGCONTENT-MS",
    "LIBRARY-MS", "SEARCHCONNECTOR-MS",
};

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
    bool program = false;
    for (const char *known : kProgramExtensions) {
        program = program || spells(extension, length, known);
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
