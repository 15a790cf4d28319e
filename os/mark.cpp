/*
 * Turns what was found of a mark into the one to give, an unreadable mark becoming kInternet, and
 * builds a mark's path by appending kMarkStream to a file name.
 */
#include "os/mark.h"

MarkGiven mark_given(MarkFound found) {
    switch (found) {
    case MarkFound::kMark:
        return MarkGiven::kSame;
    case MarkFound::kUnreadable:
        return MarkGiven::kInternet;
    case MarkFound::kNoMark:
    case MarkFound::kNoStreams:
        break;
    }
    return MarkGiven::kNone;
}

bool mark_path(const wchar_t *file, wchar_t *to, std::size_t room) {
    constexpr std::size_t kStreamLength = sizeof kMarkStream / sizeof kMarkStream[0] - 1;
    std::size_t length = 0;
    while (file[length] != L'\0') {
        ++length;
    }
    // Checked before any copying, so a refusal leaves `to` untouched; the 1 is the terminator's
    // place, filled by the second loop's <=.
    if (length + kStreamLength + 1 > room) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = file[i];
    }
    for (std::size_t i = 0; i <= kStreamLength; ++i) {
        to[length + i] = kMarkStream[i];
    }
    return true;
}
