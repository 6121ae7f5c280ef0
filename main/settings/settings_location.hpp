// Which settings file a run uses: the program folder's while that folder can take it, else the
// user's own, which begins as a copy of the program folder's file (an administrator's preset).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_replace.hpp"
#include "platform/profile.hpp"

namespace kw {

// What the choice asks of the file system; apart, so that tests can answer as a read-only
// folder does, also when they run as root.
class SettingsFileAccess {
public:
    virtual ~SettingsFileAccess() = default;
    // Anything of that name, a file or not.
    virtual bool exists(const std::string& path) = 0;
    // Whether a settings write to `file` would get through: the file can be replaced as the
    // profile writer replaces it, or it is missing and its folder takes a new file.
    virtual bool canWrite(const std::string& file) = 0;
    // Copies the bytes of `from` to `to`, which does not exist yet, making its folder. On false
    // nothing is left at `to`.
    virtual bool copy(const std::string& from, const std::string& to) = 0;
};

// The standard library's file system, so every platform can use it; the copy is written and
// put in place through `files`, as the settings writes are. canWrite probes a folder by creating
// a new empty file of a name of its own there and removing it at once: permission bits, access
// lists, read-only mounts and root all answer the same way then.
class FileSystemSettingsAccess : public SettingsFileAccess {
public:
    explicit FileSystemSettingsAccess(FileReplaceService& files);
    FileSystemSettingsAccess();  // the standard library's plain write and rename
    bool exists(const std::string& path) override;
    bool canWrite(const std::string& file) override;
    bool copy(const std::string& from, const std::string& to) override;

private:
    FileReplaceService& files_;
};

// The file of one run, chosen once at start-up. `userFolder` is the user's own settings folder
// (empty: there is none, and the program folder's file is used, as by a folder copy). Paths are
// UTF-8. When the user's file is missing and the program folder holds one, that one is copied
// first; if the copy fails, the run reads the program folder's file and its writes are lost.
std::string chooseSettingsFile(std::string_view programFolder, std::string_view userFolder,
                               char separator, SettingsFileAccess& access);
// The same on the real file system, a copy written through `files`: what a front end calls.
std::string chooseSettingsFile(std::string_view programFolder, std::string_view userFolder,
                               char separator, FileReplaceService& files);

// Makes the missing folders of a file before each write (only the owner may enter a folder made
// here), so the user's folder comes into being with the first setting written.
class FolderMakingStore : public ProfileStore {
public:
    explicit FolderMakingStore(ProfileStore& inner) : inner_(inner) {}
    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override;
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override;
    void holdWrites() override { inner_.holdWrites(); }
    void commitWrites(bool ending) override { inner_.commitWrites(ending); }

private:
    ProfileStore& inner_;
};

}  // namespace kw
