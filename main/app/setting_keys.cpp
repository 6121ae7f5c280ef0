#include "main/app/setting_keys.hpp"

#include "main/core/relay_bank.hpp"
#include "main/core/slider.hpp"
#include "main/ui/names.hpp"

namespace kw {

const std::array<SettingKey, kSettingCount>& settingKeys() {
    static const std::array<SettingKey, kSettingCount> table = {{
        {Setting::Port, "General", "Port", false, std::string(kInitialPort)},
        {Setting::DefaultState, "General", "Default", false, "0"},
        {Setting::Speed1, "Blinker_1", "Speed", false, std::to_string(kSpeedSlider.initial)},
        {Setting::Speed2, "Blinker_2", "Speed", false, std::to_string(kSpeedSlider1.initial)},
        {Setting::Caption, "Captions", "Chn_", true, std::string(kNamePlaceholder)},
        {Setting::Icon, "Icons", "Chn_", true, ""},
        {Setting::Member1, "Blinker_1", "Chn_", true, "0"},
        {Setting::Member2, "Blinker_2", "Chn_", true, "0"},
        {Setting::Pulse, "Pulse", "Chn_", true, "0"},
    }};
    return table;
}

const SettingKey& settingKey(Setting setting) {
    return settingKeys()[static_cast<std::size_t>(setting)];
}

std::string settingKeyName(const SettingKey& setting, int channel) {
    std::string key(setting.key);
    if (setting.perChannel) key += std::to_string(channel);
    return key;
}

}  // namespace kw
