// Where the settings file lives, and the two primitives through which every setting is read
// and written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/profile.hpp"

namespace kw {

// The buffer that ReadSetting offers the store: a longer value comes back as its first 1023
// characters.
inline constexpr std::size_t kSettingBufferSize = 1024;

// Plain concatenation: a folder that already ends in the separator gives a doubled one, which
// file functions accept.
std::string SettingsPath(std::string_view programFolder, char separator);

class Settings {
public:
    explicit Settings(ProfileStore& store) : store_(store) {}

    // A missing file, section or key, an empty value and a value of blanks only all give
    // `fallback`; nothing is reported.
    std::string ReadSetting(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback);
    // Creates what is missing; a failed write is lost without notice.
    void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value);

private:
    ProfileStore& store_;
};

}  // namespace kw
