#include "main/app/boot_state.hpp"

#include "main/app/setting_keys.hpp"
#include "main/app/start_writes.hpp"
#include "main/text/number.hpp"

namespace kw {
namespace {

std::string read(Settings& settings, const std::string& file, Setting setting) {
    const SettingKey& key = settingKey(setting);
    return settings.ReadSetting(file, std::string(key.section), settingKeyName(key, 0),
                                key.fallback);
}

}  // namespace

BootState bootState(Settings& settings, const std::string& file) {
    BootState state;
    state.portText = read(settings, file, Setting::Port);
    // Read as the port field is read for every write, and the state as the start-up takes it:
    // only its channels' bits reach the card.
    state.address = toInt32(NumberFromText("&H" + state.portText));
    state.byte = static_cast<std::uint8_t>(
        startStateOf({}, [&] { return read(settings, file, Setting::DefaultState); }) & 0xFF);
    return state;
}

}  // namespace kw
