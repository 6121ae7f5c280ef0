#include "platform/windows/file_replace_windows.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>

namespace kw {
namespace {

bool ownedByThisUser(PSID owner) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    bool same = true;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        same = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner) != 0;
    CloseHandle(token);
    return same;
}

// Whose the open file (or link) is: the system's (Administrators, SYSTEM), this user's, or
// another account's. Where the file system keeps no owner (FAT) nobody can be told apart, and
// the file counts as the user's.
void ownerOf(HANDLE file, FileEntry& entry) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    if (owner != nullptr) {
        if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
            IsWellKnownSid(owner, WinLocalSystemSid))
            entry.system = true;
        else if (!ownedByThisUser(owner))
            entry.foreign = true;
    }
    LocalFree(descriptor);
}

void ownerOf(const std::filesystem::path& path, FileEntry& entry) {
    HANDLE file = CreateFileW(
        path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ownerOf(file, entry);
    CloseHandle(file);
}

std::uint64_t join(DWORD high, DWORD low) {
    // The cast comes first because a 32-bit value cannot be shifted by 32. High 1 and low 5 give
    // 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

FileState stateOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileState state;
    // Volume serial number and file index together identify the file, whatever its name. The time
    // stays in FILETIME units of 100 nanoseconds since 1601.
    state.device = info.dwVolumeSerialNumber;
    state.file = join(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = static_cast<std::int64_t>(
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    state.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return state;
}

}  // namespace

FileEntry FileReplaceWindows::entry(const std::filesystem::path& path) {
    FileEntry entry;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        entry.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? FileEntry::Kind::Missing
                         : FileEntry::Kind::Other;
        return entry;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.kind = FileEntry::Kind::Link;
        ownerOf(path, entry);
        return entry;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = FileEntry::Kind::Other;
        return entry;
    }
    entry.kind = FileEntry::Kind::File;
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file != INVALID_HANDLE_VALUE) {
        if (GetFileInformationByHandle(file, &info)) entry.state = stateOf(info);
        ownerOf(file, entry);
        CloseHandle(file);
    }
    return entry;
}

FileReplaceService::Read FileReplaceWindows::readFile(const std::filesystem::path& path,
                                                      std::uintmax_t limit, std::string& data,
                                                      FileState& state) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Read::Missing
                                                                              : Read::Failed;
    }
    Read result = Read::Failed;
    BY_HANDLE_FILE_INFORMATION info{};
    // Checked on the open handle, so the file examined is the one read, even if the path changes
    // meanwhile.
    if (GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        state = stateOf(info);
        if (state.size > limit) {
            result = Read::TooLarge;
        } else {
            data.clear();
            data.reserve(static_cast<std::size_t>(state.size));
            char chunk[65536];
            result = Read::Done;
            for (;;) {
                DWORD got = 0;
                if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
                    result = Read::Failed;
                    break;
                }
                if (got == 0) break;
                data.append(chunk, got);
                // The file may grow after the size check: with a limit of 100, a file of 90 that
                // gains 20 ends as TooLarge. The data is complete only when the result is Done.
                if (data.size() > limit) {
                    result = Read::TooLarge;
                    break;
                }
            }
        }
    }
    CloseHandle(file);
    return result;
}

FileReplaceService::Created FileReplaceWindows::createFile(const std::filesystem::path& path,
                                                           std::string_view data,
                                                           const FileState*) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Created::Exists
                                                                           : Created::Failed;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        // 2,500,000 bytes go out as 1,048,576 twice and then 402,848. Empty data skips the loop
        // and leaves an empty file.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, data.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    // CloseHandle stands first so that it runs after a failed write too. The deletion must follow
    // it, as the handle shares nothing.
    ok = CloseHandle(file) && ok;
    if (!ok) DeleteFileW(path.c_str());
    return ok ? Created::Done : Created::Failed;
}

bool FileReplaceWindows::replace(const std::filesystem::path& temp,
                                 const std::filesystem::path& target) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so the temporary file must lie
    // on the target's volume.
    return MoveFileExW(temp.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace kw
