/*
 * Builds the settings file's path and hands each read and write to the store, which `Settings`
 * holds by reference, so the store must outlive it.
 */
#include "main/settings/settings.hpp"

namespace kw {

std::string SettingsPath(std::string_view programFolder, char separator) {
    std::string path(programFolder);
    path += separator;
    path += "kanalwerk.dat";
    return path;
}

std::string Settings::ReadSetting(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& fallback) {
    std::string value;
    const std::size_t copied = store_.readString(file, section, key, kSettingBufferSize, value);
    // The returned count decides, not `value`: with 0 whatever the store left there is ignored.
    return copied == 0 ? fallback : value;
}

void Settings::WriteSetting(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& value) {
    store_.writeString(file, section, key, value);
}

}  // namespace kw
