// The program's own reader and writer of profile files, on the standard library alone: every
// platform reads and writes the same bytes, whatever its own profile functions would do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/profile.hpp"

namespace kw {

// The file holds Windows-1252 text. A write goes to "<file>.tmp" in the same folder, which then
// replaces the file, so an interrupted write never leaves half a file. A file that exists but
// cannot be read, or whose write permission has been taken away, is left alone.
class ProfileFileStore : public ProfileStore {
public:
    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override;
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override;

protected:
    // The two steps of the replace, for a platform with a safer way to take them: write the whole
    // new content to `temp` (durably, where the platform can), then put `temp` in place of
    // `target`. Each gives false on failure; the store then removes `temp`.
    virtual bool writeTemp(const std::filesystem::path& temp, const std::string& data);
    virtual bool replace(const std::filesystem::path& temp, const std::filesystem::path& target);

private:
    void write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value);
};

}  // namespace kw
