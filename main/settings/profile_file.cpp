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

bool writeAll(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

constexpr fs::perms kAnyWrite =
    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

}  // namespace

bool ProfileFileStore::writeTemp(const fs::path& temp, const std::string& data) {
    return writeAll(temp, data);
}

bool ProfileFileStore::replace(const fs::path& temp, const fs::path& target) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    return !ec;
}

void ProfileFileStore::write(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& value) {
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
        SetProfileValue(content, Utf8ToCp1252(section), Utf8ToCp1252(key), Utf8ToCp1252(value));
    fs::path temp = path;
    temp += ".tmp";
    // Only a leftover of an earlier write may be overwritten; through a link or a folder of that
    // name the write would reach something else.
    const fs::file_type tempType = fs::symlink_status(temp, ec).type();
    if (tempType != fs::file_type::not_found && tempType != fs::file_type::regular) return;
    if (!writeTemp(temp, updated)) {
        fs::remove(temp, ec);
        return;
    }
    if (exists) fs::permissions(temp, status.permissions(), ec);
    if (!replace(temp, path)) fs::remove(temp, ec);
}

std::size_t ProfileFileStore::readString(const std::string& file, const std::string& section,
                                         const std::string& key, std::size_t bufferSize,
                                         std::string& out) {
    out.clear();
    if (bufferSize == 0) return 0;
    try {
        const std::optional<std::string> content = readAll(toPath(file));
        if (!content) return 0;
        std::optional<std::string> value =
            FindProfileValue(*content, Utf8ToCp1252(section), Utf8ToCp1252(key));
        if (!value) return 0;
        if (value->size() > bufferSize - 1) value->resize(bufferSize - 1);
        out = Cp1252ToUtf8(*value);
        return value->size();
    } catch (...) {
        // Whatever went wrong, the caller's default applies.
        out.clear();
        return 0;
    }
}

void ProfileFileStore::writeString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& value) {
    try {
        write(file, section, key, value);
    } catch (...) {
        // A failed write is lost without notice; the program carries on.
    }
}

}  // namespace kw
