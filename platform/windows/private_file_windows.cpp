#include "platform/windows/private_file_windows.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

// What another account may hold without seeing or changing anything of the secret: its
// attributes, the rights themselves, waiting on the handle.
constexpr ACCESS_MASK kHarmless = SYNCHRONIZE | READ_CONTROL | FILE_READ_ATTRIBUTES;

class UserSid {
public:
    UserSid() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        ok_ = GetTokenInformation(token, TokenUser, buffer_, sizeof buffer_, &size) != 0;
        CloseHandle(token);
    }
    PSID sid() const {
        return ok_ ? reinterpret_cast<const TOKEN_USER*>(buffer_)->User.Sid : nullptr;
    }

private:
    alignas(TOKEN_USER) unsigned char buffer_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]{};
    bool ok_ = false;
};

bool mayHoldRights(PSID sid, PSID user) {
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           // Stands for the owner, who is the user here.
           IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// True when no account but the user, SYSTEM and the Administrators is granted more than the
// harmless rights. Entries that deny, audit or label grant nothing; any other kind of granting
// entry than the plain one (object, callback, compound) cannot be judged here and counts
// against the file.
bool onlyTheUsersRights(const ACL* dacl, PSID user) {
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(const_cast<ACL*>(dacl), &size, sizeof size, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Handed on to new files in a folder; says nothing about this one.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE: {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
                auto* sid = const_cast<DWORD*>(&allowed->SidStart);
                if ((allowed->Mask & ~kHarmless) != 0 && !mayHoldRights(sid, user)) return false;
                break;
            }
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            case SYSTEM_AUDIT_ACE_TYPE:
            case SYSTEM_ALARM_ACE_TYPE:
            case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
            case SYSTEM_ALARM_OBJECT_ACE_TYPE:
            case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
            case SYSTEM_ALARM_CALLBACK_ACE_TYPE:
            case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
            case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
            case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
            case SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE:
            case SYSTEM_SCOPED_POLICY_ID_ACE_TYPE:
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

bool privateToTheUser(PSECURITY_DESCRIPTOR descriptor, PSID user) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (descriptor == nullptr || user == nullptr ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return false;
    // No DACL at all grants everyone everything.
    return owner != nullptr && present && dacl != nullptr && EqualSid(owner, user) &&
           onlyTheUsersRights(dacl, user);
}

PrivateFile readPrivateFileWindows(const std::string& path) {
    PrivateFile out;
    // A folder opens only with backup semantics; it is then refused as no file, as on Linux.
    const HANDLE file =
        CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return out;
    // A pipe or a device at the name is no password file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        out.outcome = PrivateFile::Outcome::NotAFile;
        return out;
    }
    // The rights of the file that was opened, not of whatever the name points to later.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const UserSid user;
    const bool mine =
        GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        privateToTheUser(descriptor, user.sid());
    LocalFree(descriptor);
    if (!mine) {
        CloseHandle(file);
        out.outcome = PrivateFile::Outcome::OpenToOthers;
        return out;
    }
    // A password file is a line; more than a few KiB is not one.
    char buffer[4096];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    if (!ok) return out;
    out.text.assign(buffer, got);
    out.outcome = PrivateFile::Outcome::Read;
    return out;
}

}  // namespace kw
