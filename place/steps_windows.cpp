// The steps of putting a file in place on Windows: always a hidden
// temporary, kept by its own handle from its birth to its name. Every file
// call is the wide one.
#include "place/steps.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include "os/os.h"
#include "place/temporary.h"

namespace {

// A stored name is at most 47 bytes, so at most 47 UTF-16 units; the
// temporary names are shorter.
constexpr int kWideNameRoom = 64;

bool write_all(HANDLE file, const unsigned char *data, std::size_t length) {
    while (length > 0) {
        const DWORD chunk = length > 0x40000000U ? 0x40000000U : static_cast<DWORD>(length);
        DWORD wrote = 0;
        if (WriteFile(file, data, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        data += wrote;
        length -= wrote;
    }
    return true;
}

// The attributes that a replacement carries over: those that say what the
// user wants of the file (to be backed up, to be a system file, to stay out
// of the index). Not read-only (a read-only file is refused by Windows in
// any case), nor hidden; not offline, which Remote Storage sets and
// applications are not to change, nor temporary, which would keep the
// picture in memory and off the disk.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

// What the steps of putting a file in place share.
struct PlaceState {
    wchar_t name[kWideNameRoom] = {};
    bool exists = false;  // a file stood under the name when the tool looked
    DWORD attributes = 0; // ...its attributes
    // The user's own file's security, whose access list the picture takes:
    // LocalFree. Null where nothing is passed on: a new name gets what the
    // folder gives, another's file (or one whose security could not be
    // read) the user's alone.
    PSECURITY_DESCRIPTOR old_descriptor = nullptr;
    PACL old_list = nullptr;         // in `old_descriptor`; null: everyone may do anything
    bool old_list_protected = false; // takes nothing from the folder's list
    HANDLE new_file = INVALID_HANDLE_VALUE;
    bool hidden = false; // the temporary exists: `temporary`
    wchar_t temporary[kWideNameRoom] = {};
};

namespace {

// One putting in place a run.
PlaceState placing;

// Room for a security identifier, and for what the token says of one.
constexpr DWORD kSidRoom = SECURITY_MAX_SID_SIZE;
constexpr DWORD kTokenSidRoom = sizeof(TOKEN_USER) + kSidRoom;

// The user running the tool (TokenUser) and the owner its new files get
// (TokenOwner: Administrators, for an elevated administrator), copied into
// `user` and `owner`.
bool token_sids(unsigned char *user, unsigned char *owner) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return false;
    }
    alignas(TOKEN_USER) unsigned char user_info[kTokenSidRoom];
    alignas(TOKEN_OWNER) unsigned char owner_info[kTokenSidRoom];
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, user_info, kTokenSidRoom, &size) != 0 &&
                      GetTokenInformation(token, TokenOwner, owner_info, kTokenSidRoom, &size) != 0;
    (void)CloseHandle(token);
    return read &&
           CopySid(kSidRoom, user, reinterpret_cast<TOKEN_USER *>(user_info)->User.Sid) != 0 &&
           CopySid(kSidRoom, owner, reinterpret_cast<TOKEN_OWNER *>(owner_info)->Owner) != 0;
}

// Whether `list` holds entries that came from the folder's list. One that
// holds none took nothing from it (a list set by a program that does not
// apply inheritance, or the lists wine makes from Unix modes), and stays
// so: were it opened to the folder's list, the new file would grant more
// than the old one did.
bool takes_from_folder(PACL list) {
    if (list == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void *entry = nullptr;
        if (GetAce(list, i, &entry) != 0 &&
            (static_cast<ACE_HEADER *>(entry)->AceFlags & INHERITED_ACE) != 0) {
            return true;
        }
    }
    return false;
}

// Keeps in `p` the old file's list, when the file is the user's (owned by
// the token's user or its default owner); another's passes nothing on.
void keep_list_of(PlaceState &p, HANDLE old) {
    PSID owner = nullptr;
    if (GetSecurityInfo(old, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &p.old_list, nullptr,
                        &p.old_descriptor) != ERROR_SUCCESS) {
        p.old_descriptor = nullptr;
        p.old_list = nullptr;
        return;
    }
    alignas(SID) unsigned char user[kSidRoom];
    alignas(SID) unsigned char token_owner[kSidRoom];
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (owner != nullptr && token_sids(user, token_owner) &&
        (EqualSid(owner, user) != 0 || EqualSid(owner, token_owner) != 0) &&
        GetSecurityDescriptorControl(p.old_descriptor, &control, &revision) != 0) {
        p.old_list_protected = (control & SE_DACL_PROTECTED) != 0 || !takes_from_folder(p.old_list);
        return;
    }
    (void)LocalFree(p.old_descriptor);
    p.old_descriptor = nullptr;
    p.old_list = nullptr;
}

// Full rights for the user running the tool, the system and the
// administrators, and for no one else: what Windows gives a user's own
// profile files. Protected, so that nothing comes from the folder's list.
struct OwnList {
    SECURITY_DESCRIPTOR descriptor;
    alignas(ACL) unsigned char list[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + kSidRoom)];
};

bool make_own_list(OwnList &own) {
    alignas(SID) unsigned char user[kSidRoom];
    alignas(SID) unsigned char token_owner[kSidRoom];
    alignas(SID) unsigned char system[kSidRoom];
    alignas(SID) unsigned char administrators[kSidRoom];
    DWORD size = kSidRoom;
    if (!token_sids(user, token_owner) ||
        CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size) == 0) {
        return false;
    }
    size = kSidRoom;
    auto *list = reinterpret_cast<PACL>(own.list);
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) != 0 &&
           InitializeAcl(list, sizeof own.list, ACL_REVISION) != 0 &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) != 0 &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, system) != 0 &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, administrators) != 0 &&
           InitializeSecurityDescriptor(&own.descriptor, SECURITY_DESCRIPTOR_REVISION) != 0 &&
           SetSecurityDescriptorDacl(&own.descriptor, TRUE, list, FALSE) != 0 &&
           SetSecurityDescriptorControl(&own.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
}

// The temporary takes the attributes that the picture in place must have: a
// replacement the old file's, a new name what any new file gets. Either way
// the hidden bit goes before the temporary takes the name, since a move
// keeps attributes. Through the temporary's own handle, where 0 means
// "unchanged" (and the times 0 leave them as they are): with no attribute
// left, FILE_ATTRIBUTE_NORMAL takes the hidden bit away.
bool give_attributes(const PlaceState &p) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(p.new_file, FileBasicInfo, &basic, sizeof basic) == 0) {
        return false;
    }
    const DWORD now = basic.FileAttributes;
    DWORD wanted = p.exists ? p.attributes & kCarriedAttributes
                            : now & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    basic = FILE_BASIC_INFO{};
    basic.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(p.new_file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Whether the file that Windows finds under `name` has that name, but for
// letter case, rather than another that `name` is a short alias of.
bool is_own_name(const wchar_t *name) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    (void)FindClose(search);
    return CompareStringOrdinal(found.cFileName, -1, name, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// False when the name cannot take the picture: a directory stands there, or
// Windows resolves the name to a file whose own name differs from it other
// than in letter case (an 8.3 short name such as AVERYL~1.JPE, which would
// replace averylongfilename.jpeg). What stands there is opened once, as
// itself (a link, not what it points to, since the move replaces the link),
// and its attributes, owner and access list all come from that one handle.
// Where it cannot be opened, its attributes tell what it is, and a
// replacement grants the user alone.
PlaceState *place_look(const char *name) {
    PlaceState &p = placing;
    p = PlaceState{};
    if (!os_widen(name, p.name, kWideNameRoom)) {
        return nullptr;
    }
    const HANDLE old = CreateFileW(p.name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION about;
        p.exists = true;
        if (GetFileInformationByHandle(old, &about) == 0) {
            (void)CloseHandle(old);
            return nullptr;
        }
        p.attributes = about.dwFileAttributes;
        keep_list_of(p, old);
        (void)CloseHandle(old);
    } else {
        p.attributes = GetFileAttributesW(p.name);
        p.exists = p.attributes != INVALID_FILE_ATTRIBUTES;
        if (!p.exists) {
            return GetLastError() == ERROR_FILE_NOT_FOUND ? &p : nullptr;
        }
    }
    if ((p.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && is_own_name(p.name)) {
        return &p;
    }
    (void)LocalFree(p.old_descriptor);
    p = PlaceState{};
    return nullptr;
}

// Windows has no unnamed files that can be given a name later: always a
// named temporary.
bool place_create(PlaceState &p, Way /*way*/) {
    os_hold_interruptions();
    static OwnList own_list;
    SECURITY_ATTRIBUTES own{sizeof own, &own_list.descriptor, FALSE};
    if (p.exists && !make_own_list(own_list)) {
        return false;
    }
    char temporary[kTemporaryNameSize];
    p.hidden = claim_temporary_name(os_random_bits(), temporary, [&](const char *candidate) {
        if (!os_widen(candidate, p.temporary, kWideNameRoom)) {
            return Claim::kFailed;
        }
        // CREATE_NEW makes the file or fails; hidden from the start, since a
        // leading dot hides nothing on Windows. What replaces a file is the
        // user's alone until it has its rights. The one handle, kept until
        // the file has its name, sets its rights, its attributes and its
        // name, and removes it on a failure: DELETE asked for at creation
        // lets it rename and delete the file where the folder lets no one
        // delete (Write without Modify), and, shared with no one, the file
        // cannot be renamed, removed or swapped by anyone else meanwhile.
        p.new_file = CreateFileW(
            p.temporary,
            GENERIC_WRITE | WRITE_DAC | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
            p.exists ? &own : nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (p.new_file != INVALID_HANDLE_VALUE) {
            return Claim::kMade;
        }
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Claim::kTaken
                                                                           : Claim::kFailed;
    });
    return p.hidden;
}

// The user's own file passes its list on through the temporary's handle,
// protected from the folder's list or taking what that gives, as the old
// one did (a list that took nothing from the folder stays protected, see
// takes_from_folder); the file stands in the same folder, so it gets the
// same entries from it.
// Another's file passes on nothing: the temporary keeps the list it was
// made with. A new name has what the folder gave it.
bool place_give_rights(PlaceState &p) {
    if (p.old_descriptor == nullptr) {
        return true;
    }
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (p.old_list_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(p.new_file, SE_FILE_OBJECT, what, nullptr, nullptr, p.old_list,
                           nullptr) == ERROR_SUCCESS;
}

bool place_write(const PlaceState &p, const unsigned char *data, std::size_t length) {
    return write_all(p.new_file, data, length);
}

// What replaces a file is on the disk before the old one goes.
bool place_flush(const PlaceState &p) { return !p.exists || FlushFileBuffers(p.new_file) != 0; }

namespace {

// Gives the temporary its name through its own handle, relative to the
// current folder. Where a file stood there when the tool looked, the
// rename replaces whatever file stands there at that moment
// (FILE_RENAME_INFO's ReplaceIfExists). A new name replaces nothing, so a
// file that appeared under it meanwhile, or behind it as the long name of
// a short alias, is not the tool's to replace, and the rename fails; so
// does one over a directory or a read-only file.
bool give_name(const PlaceState &p) {
    std::size_t length = 0;
    while (p.name[length] != L'\0') {
        ++length;
    }
    const DWORD name_bytes = static_cast<DWORD>(length * sizeof(wchar_t));
    alignas(FILE_RENAME_INFO) unsigned char room[sizeof(FILE_RENAME_INFO) + sizeof p.name] = {};
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(room);
    rename->ReplaceIfExists = p.exists ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = name_bytes;
    for (std::size_t i = 0; i <= length; ++i) {
        rename->FileName[i] = p.name[i];
    }
    return SetFileInformationByHandle(p.new_file, FileRenameInfo, rename,
                                      static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + name_bytes)) !=
           0;
}

} // namespace

Placed place_give_name(PlaceState &p) {
    if (!os_carry_mark(p.new_file, p.temporary) || !give_attributes(p)) {
        return Placed::kCannotWrite;
    }
    if (!give_name(p)) {
        return Placed::kCannotCreate;
    }
    p.hidden = false;
    // Windows reports a failed write at the write or the flush, not at the
    // close: the picture is in place.
    (void)CloseHandle(p.new_file);
    p.new_file = INVALID_HANDLE_VALUE;
    return Placed::kInPlace;
}

void place_clean_up(PlaceState &p) {
    if (p.new_file != INVALID_HANDLE_VALUE) {
        // A temporary that did not take the name goes through its own
        // handle, as the handle closes, never by a name someone could have
        // taken meanwhile; its mark, a stream of it, goes with it.
        if (p.hidden) {
            FILE_DISPOSITION_INFO gone{};
            gone.DeleteFile = TRUE;
            (void)SetFileInformationByHandle(p.new_file, FileDispositionInfo, &gone, sizeof gone);
        }
        (void)CloseHandle(p.new_file);
    }
    (void)LocalFree(p.old_descriptor);
    p = PlaceState{};
    os_release_interruptions();
}
