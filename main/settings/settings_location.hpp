// Which settings file a run uses: a kanalwerk.dat in the program folder whenever there is one (a
// file kept read-only there is a locked preset: read, never saved); a new one beside a copy that
// is not installed and whose folder takes it; else the user's own, which begins as a copy of the
// system's preset for new users.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "platform/settings_folder.hpp"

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
    // A file that can be opened and read.
    virtual bool canRead(const std::string& file) = 0;
    // Whose the file at `path` is, after the links at the name (a link of another account
    // makes it that account's). Missing: User.
    enum class Owner { User, System, Other };
    virtual Owner owner(const std::string& path) = 0;
    // Copies the bytes of `from` to `to`, which does not exist yet, making its folder; without
    // its [MQTT] unless `withMqtt`. On false nothing is left at `to`.
    virtual bool copy(const std::string& from, const std::string& to, bool withMqtt) = 0;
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
    bool canRead(const std::string& file) override;
    Owner owner(const std::string& path) override;
    bool copy(const std::string& from, const std::string& to, bool withMqtt) override;

private:
    FileReplaceService& files_;
};

// Where a run may find its file. Paths are UTF-8.
struct SettingsPlaces {
    std::string programFolder;
    // Installed by the package or the installer: no file is ever made beside the program,
    // whoever runs it (root and administrators write everywhere).
    bool installed = false;
    // The user's own settings folder; empty: none is known.
    std::string userFolder;
    // The system's presets for new users, in the order they are looked for.
    std::vector<std::string> presets;
    char separator = '/';
};

struct SettingsChoice {
    std::string file;
    // False: the run reads `file` and drops every write (the program folder of an installed copy
    // while no user folder is known, or a system preset that could not be copied).
    bool saves = true;
    // A kanalwerk.dat beside the program that another account owns, passed over: whoever may
    // write into a shared program folder must not choose the relays' byte or the broker the
    // user's password goes to.
    std::string passedOver;
};

// Whether the [MQTT] of `file` may be taken: the file (after the user's links) is the user's or
// the system's.
bool mqttTrusted(const std::string& file, FileReplaceService& files);

// The file of one run, chosen once at start-up. A missing user's file starts as a copy of the
// first system preset that can be read; the copy is made once, so the user's changes stay. A
// preset that is not the system's is copied without its [MQTT] (anyone may make the folder of
// %ProgramData%).
SettingsChoice chooseSettingsFile(const SettingsPlaces& places, SettingsFileAccess& access);
// The same on the real file system, a copy written through `files`: what a front end calls.
SettingsChoice chooseSettingsFile(const SettingsPlaces& places, FileReplaceService& files);

class FolderMakingStore;

// What a front end gives the start-up to choose the file with: the choice on the real file
// system for a program in `programFolder`, the system's folders asked only then; a file the run
// may not save makes `profile` drop every write from then on; a file passed over is reported.
std::function<std::string()> settingsFileChooser(std::string programFolder,
                                                 SystemSettingsFolders system, char separator,
                                                 FileReplaceService& files,
                                                 FolderMakingStore& profile, ReportService& report);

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
    // From now on every write is dropped without notice, as a write to a locked file is.
    void dropWrites() { dropping_ = true; }

private:
    ProfileStore& inner_;
    bool dropping_ = false;
};

}  // namespace kw
