// The Mark of the Web that a picture takes from its input on Windows: what
// it gets for what reading the input's mark found, and where the mark is
// kept.
#ifndef VANTREL_OS_WINDOWS_MARK_H
#define VANTREL_OS_WINDOWS_MARK_H

#include <cstddef>

/// The stream in which Windows keeps the mark of a download (its zone).
constexpr wchar_t kMarkStream[] = L":Zone.Identifier";

/// The mark of a file from the Internet zone: what a picture gets whose
/// input has a mark that cannot be read, rather than none.
constexpr char kInternetMark[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

/// The mark of a file from the Restricted zone, stricter than the Internet
/// zone's: what a picture gets whose input's mark is too long to carry and
/// names that zone.
constexpr char kRestrictedMark[] = "[ZoneTransfer]\r\nZoneId=4\r\n";

/// What reading the input's mark found.
enum class MarkFound {
    kMark,       // the mark, read whole
    kNoMark,     // no such stream
    kNoStreams,  // a file system that keeps no streams (FAT)
    kUnreadable, // a mark that is there but could not be read
    kTooLong,    // a mark longer than the room for it, its beginning read
};

/// What the picture gets.
enum class MarkGiven {
    kNone,       // no mark
    kSame,       // the input's mark, byte for byte
    kInternet,   // kInternetMark
    kRestricted, // kRestrictedMark
};

/// What a picture gets for what reading its input's mark `found`: only no
/// stream, or a file system without streams, mean no mark. A mark too long
/// to carry keeps its zone where that is the Restricted zone (a line
/// ZoneId=4 among the `size` bytes of `mark` read), and is the Internet
/// zone's otherwise, so that it never becomes less strict.
MarkGiven mark_given(MarkFound found, const char *mark, std::size_t size);

/// Whether a file's file system keeps named streams, as its volume's flags
/// tell (GetVolumeInformationByHandleW), or unknown where they cannot be
/// asked (SMB does not support the volume management functions).
enum class Streams { kKept, kNone, kUnknown };

/// True when a file system counts as one that keeps no streams, so that a
/// file there can carry no mark: where its flags say so, or, where they
/// cannot be asked, where opening a stream failed as a name with a stream
/// part fails on a file system that reads none (`invalid_name`,
/// ERROR_INVALID_NAME: the colon is then part of a name, where it is
/// reserved). Any other failure is one of a file system that keeps them.
bool keeps_no_streams(Streams streams, bool invalid_name);

/// What reading finds of the mark of an input on a disk whose path cannot
/// be had (GetFinalPathNameByHandleW fails where the user may not read
/// every folder on the way, and a share has no volume GUID path): none
/// where its file system keeps no streams, and otherwise one that cannot be
/// read, so that the picture gets the Internet zone's mark rather than
/// none. Only a pipe or a console has no mark.
MarkFound mark_without_path(Streams streams);

/// Writes `file` followed by kMarkStream into `to` (`room` characters, the
/// terminator included); false where it does not fit. `file` is the input's
/// full path as its handle tells it (\\?\C:\...), so that a one-letter name
/// is a file and not a drive.
bool mark_path(const wchar_t *file, wchar_t *to, std::size_t room);

#endif
