#include "main/settings/profile_file.hpp"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "main/settings/cp1252.hpp"
#include "main/settings/profile_format.hpp"

namespace kw {
namespace fs = std::filesystem;
namespace {

// Paths arrive as UTF-8; a plain std::string would be taken as the ANSI code page on Windows.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // A directory opens on some systems and fails only on reading.
    if (in.bad()) return std::nullopt;
    return data;
}

class PlainFiles : public FileReplaceService {
public:
    bool writeFile(const fs::path& path, std::string_view data) override {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        return !out.fail();
    }
    bool replace(const fs::path& temp, const fs::path& target) override {
        std::error_code ec;
        fs::rename(temp, target, ec);
        return !ec;
    }
};

constexpr fs::perms kAnyWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// Cuts UTF-8 text after `count` characters, never inside one; returns how many it kept.
std::size_t keepCharacters(std::string& utf8, std::size_t count) {
    std::size_t end = 0;
    std::size_t characters = 0;
    for (; end < utf8.size(); ++end) {
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) continue;  // continuation
        if (characters == count) break;
        ++characters;
    }
    utf8.resize(end);
    return characters;
}

void write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value, ProfileText text, FileReplaceService& files) {
    std::error_code ec;
    fs::path path = toPath(file);
    if (!path.has_filename()) return;

    std::string content;
    const fs::file_status status = fs::status(path, ec);
    const bool exists = status.type() != fs::file_type::not_found;
    if (exists) {
        if (status.type() != fs::file_type::regular) return;
        // Renaming would get past the permission a user took away to keep the file as it is.
        if ((status.permissions() & kAnyWrite) == fs::perms::none) return;
        std::optional<std::string> current = readAll(path);
        if (!current) return;
        content = std::move(*current);
        // Replace the target of a link, not the link.
        fs::path target = fs::canonical(path, ec);
        if (!ec) path = std::move(target);
    }

    const std::string updated =
        SetProfileValue(content, Utf8ToProfileText(section, text), Utf8ToProfileText(key, text),
                        Utf8ToProfileText(value, text));
    fs::path temp = path;
    temp += ".tmp";
    // Only a leftover of an earlier write may be overwritten; through a link or a folder of that
    // name the write would reach something else.
    const fs::file_type tempType = fs::symlink_status(temp, ec).type();
    if (tempType != fs::file_type::not_found && tempType != fs::file_type::regular) return;
    // The new content is on the disk before its name replaces the old file's, and the new name
    // is on the disk before the write counts as done: the write before a suspend is the last
    // one before the machine may lose power.
    if (!files.writeFile(temp, updated)) {
        fs::remove(temp, ec);
        return;
    }
    if (exists) fs::permissions(temp, status.permissions(), ec);
    if (!files.replace(temp, path)) fs::remove(temp, ec);
}

}  // namespace

FileReplaceService& PlainFileReplace() {
    static PlainFiles files;
    return files;
}

std::size_t ProfileFileStore::readString(const std::string& file, const std::string& section,
                                         const std::string& key, std::size_t bufferSize,
                                         std::string& out) {
    out.clear();
    if (bufferSize == 0) return 0;
    try {
        const std::optional<std::string> content = readAll(toPath(file));
        if (!content) return 0;
        const std::optional<std::string> value = FindProfileValue(
            *content, Utf8ToProfileText(section, text_), Utf8ToProfileText(key, text_));
        if (!value) return 0;
        // The whole value decides how it is held (a cut one might look otherwise); the cut
        // counts its characters, one byte each in Windows-1252.
        out = ProfileTextToUtf8(*value, text_);
        return keepCharacters(out, bufferSize - 1);
    } catch (...) {
        // Whatever went wrong, the caller's default applies.
        out.clear();
        return 0;
    }
}

void ProfileFileStore::writeString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& value) {
    try {
        write(file, section, key, value, text_, files_);
    } catch (...) {
        // A failed write is lost without notice; the program carries on.
    }
}

}  // namespace kw
