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
#include "main/settings/profile_format.hpp"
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

SettingsFileAccess::Owner FileSystemSettingsAccess::owner(const std::string& path) {
    try {
        fs::path at = toPath(path);
        for (int hops = 0; hops < 40; ++hops) {
            const FileEntry entry = files_.entry(at);
            if (entry.foreign) return Owner::Other;
            if (entry.kind != FileEntry::Kind::Link)
                return entry.system ? Owner::System : Owner::User;
            std::error_code ec;
            const fs::path to = fs::read_symlink(at, ec);
            if (ec) return Owner::Other;
            at = to.is_absolute() ? to : at.parent_path() / to;
        }
    } catch (...) {
    }
    return Owner::Other;
}

bool FileSystemSettingsAccess::copy(const std::string& from, const std::string& to, bool withMqtt) {
    try {
        std::optional<std::string> bytes = readAll(toPath(from));
        if (!bytes) return false;
        if (!withMqtt) {
            // UTF-16 cannot be cut as bytes: such a preset of nobody's choosing is not taken.
            if (bytes->starts_with("\xFF\xFE") || bytes->starts_with("\xFE\xFF")) return false;
            ProfileDocument document(std::move(*bytes));
            document.removeSection("MQTT");
            bytes = document.bytes();
        }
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
    using Owner = SettingsFileAccess::Owner;
    std::string programFile = SettingsPath(places.programFolder, places.separator);
    std::string passedOver;
    // A file beside the program belongs to that copy, whatever else the machine holds, unless
    // another account put it there.
    if (access.exists(programFile)) {
        if (access.owner(programFile) != Owner::Other) return {programFile, true, {}};
        passedOver = programFile;
    } else if (!places.installed && access.canWrite(programFile)) {
        return {programFile, true, {}};
    }
    if (places.userFolder.empty()) {
        // Nowhere else to go: the defaults, nothing read and nothing kept.
        if (!passedOver.empty()) return {{}, false, passedOver};
        return {programFile, !places.installed, {}};
    }
    std::string userFile = SettingsPath(places.userFolder, places.separator);
    if (access.exists(userFile)) return {userFile, true, passedOver};
    for (const std::string& preset : places.presets) {
        if (!access.canRead(preset)) continue;
        const Owner owner = access.owner(preset);
        if (access.copy(preset, userFile, owner == Owner::System))
            return {userFile, true, passedOver};
        // Read as it is this once; the next start tries the copy again. The [MQTT] of one that
        // is not the system's is not taken then either (mqttTrusted).
        return {preset, false, passedOver};
    }
    return {userFile, true, passedOver};
}

bool mqttTrusted(const std::string& file, FileReplaceService& files) {
    FileSystemSettingsAccess access(files);
    return access.owner(file) != SettingsFileAccess::Owner::Other;
}

SettingsChoice chooseSettingsFile(const SettingsPlaces& places, FileReplaceService& files) {
    FileSystemSettingsAccess access(files);
    return chooseSettingsFile(places, access);
}

std::function<std::string()> settingsFileChooser(std::string programFolder,
                                                 SystemSettingsFolders system, char separator,
                                                 FileReplaceService& files,
                                                 FolderMakingStore& profile,
                                                 ReportService& report) {
    return
        [programFolder = std::move(programFolder), system, separator, &files, &profile, &report] {
            const SettingsPlaces places{programFolder, system.installed(programFolder),
                                        system.userFolder(), system.presets(), separator};
            const SettingsChoice choice = chooseSettingsFile(places, files);
            if (!choice.saves) profile.dropWrites();
            if (!choice.passedOver.empty()) {
                report.report("Die Einstellungsdatei " + choice.passedOver +
                              " gehört einem anderen Benutzerkonto und bleibt unbeachtet; " +
                              (choice.file.empty()
                                   ? "Kanalwerk läuft mit den Vorgaben und speichert "
                                     "nichts."
                                   : "Kanalwerk nimmt die eigene (" + choice.file + ")."));
            }
            return choice.file;
        };
}

std::size_t FolderMakingStore::readString(const std::string& file, const std::string& section,
                                          const std::string& key, std::size_t bufferSize,
                                          std::string& out) {
    // No file at all: the run has the defaults.
    if (file.empty()) {
        out.clear();
        return 0;
    }
    return inner_.readString(file, section, key, bufferSize, out);
}

void FolderMakingStore::writeString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& value) {
    if (dropping_ || file.empty()) return;
    try {
        makeFolders(toPath(file).parent_path());
    } catch (...) {
        // The write below then fails as any write into a missing folder does: without notice.
    }
    inner_.writeString(file, section, key, value);
}

}  // namespace kw
