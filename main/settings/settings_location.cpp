#include "main/settings/settings_location.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "main/settings/profile_file.hpp"
#include "main/settings/settings.hpp"

namespace kw {
namespace fs = std::filesystem;
namespace {

// Paths arrive as UTF-8; a plain std::string would be taken as the ANSI code page on Windows.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

constexpr fs::perms kAnyWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// Settings are private: a folder made here is for its owner alone.
bool makeFolders(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) || ec) return false;
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return true;
}

// A new file of a name that nobody else uses, made and removed again: the one question every
// system answers truly (access lists, read-only mounts, root) without leaving anything behind.
bool folderTakesNewFile(const fs::path& beside) {
    char tag[24];
    std::snprintf(tag, sizeof tag, ".probe-%08x", static_cast<unsigned>(std::random_device{}()));
    fs::path probe = beside;
    probe += tag;
    std::error_code ec;
    if (fs::symlink_status(probe, ec).type() != fs::file_type::not_found) return false;
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out.is_open()) return false;
    }
    return fs::remove(probe, ec) && !ec;
}

std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return data;
}

}  // namespace

FileSystemSettingsAccess::FileSystemSettingsAccess(FileReplaceService& files) : files_(files) {}

FileSystemSettingsAccess::FileSystemSettingsAccess() : files_(PlainFileReplace()) {}

bool FileSystemSettingsAccess::exists(const std::string& path) {
    try {
        std::error_code ec;
        return fs::symlink_status(toPath(path), ec).type() != fs::file_type::not_found && !ec;
    } catch (...) {
        return false;
    }
}

bool FileSystemSettingsAccess::canWrite(const std::string& file) {
    try {
        fs::path path = toPath(file);
        if (!path.has_filename()) return false;
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (status.type() != fs::file_type::not_found) {
            // What the profile writer refuses to replace, or cannot read first.
            if (status.type() != fs::file_type::regular) return false;
            if ((status.permissions() & kAnyWrite) == fs::perms::none) return false;
            {
                // Opened for reading and writing without creating or cutting anything.
                std::fstream both(path, std::ios::in | std::ios::out | std::ios::binary);
                if (!both.is_open()) return false;
            }
            // The writer replaces a link's target, beside the target.
            path = fs::canonical(path, ec);
            if (ec) return false;
        }
        // The writer puts the new content into a file beside the old one and renames it.
        return folderTakesNewFile(path);
    } catch (...) {
        return false;
    }
}

bool FileSystemSettingsAccess::copy(const std::string& from, const std::string& to) {
    try {
        const std::optional<std::string> bytes = readAll(toPath(from));
        if (!bytes) return false;
        const fs::path target = toPath(to);
        if (!makeFolders(target.parent_path())) return false;
        // Through a new file beside it, so that an interrupted copy never becomes the user's file.
        return replaceFileContent(files_, target, *bytes, nullptr);
    } catch (...) {
        return false;
    }
}

bool FileSystemSettingsAccess::canRead(const std::string& file) {
    try {
        const fs::path path = toPath(file);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return false;
        std::ifstream in(path, std::ios::binary);
        return in.is_open();
    } catch (...) {
        return false;
    }
}

SettingsChoice chooseSettingsFile(const SettingsPlaces& places, SettingsFileAccess& access) {
    std::string programFile = SettingsPath(places.programFolder, places.separator);
    // A file beside the program belongs to that copy, whatever else the machine holds.
    if (access.exists(programFile)) return {programFile, true};
    if (!places.installed && access.canWrite(programFile)) return {programFile, true};
    if (places.userFolder.empty()) return {programFile, !places.installed};
    std::string userFile = SettingsPath(places.userFolder, places.separator);
    if (access.exists(userFile)) return {userFile, true};
    for (const std::string& preset : places.presets) {
        if (!access.canRead(preset)) continue;
        if (access.copy(preset, userFile)) return {userFile, true};
        // Read as it is this once; the next start tries the copy again.
        return {preset, false};
    }
    return {userFile, true};
}

SettingsChoice chooseSettingsFile(const SettingsPlaces& places, FileReplaceService& files) {
    FileSystemSettingsAccess access(files);
    return chooseSettingsFile(places, access);
}

std::function<std::string()> settingsFileChooser(std::string programFolder,
                                                 SystemSettingsFolders system, char separator,
                                                 FileReplaceService& files,
                                                 FolderMakingStore& profile) {
    return [programFolder = std::move(programFolder), system, separator, &files, &profile] {
        const SettingsPlaces places{programFolder, system.installed(programFolder),
                                    system.userFolder(), system.presets(), separator};
        const SettingsChoice choice = chooseSettingsFile(places, files);
        if (!choice.saves) profile.dropWrites();
        return choice.file;
    };
}

std::size_t FolderMakingStore::readString(const std::string& file, const std::string& section,
                                          const std::string& key, std::size_t bufferSize,
                                          std::string& out) {
    return inner_.readString(file, section, key, bufferSize, out);
}

void FolderMakingStore::writeString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& value) {
    if (dropping_) return;
    try {
        makeFolders(toPath(file).parent_path());
    } catch (...) {
        // The write below then fails as any write into a missing folder does: without notice.
    }
    inner_.writeString(file, section, key, value);
}

}  // namespace kw
