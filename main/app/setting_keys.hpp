// The settings the program keeps in its file: each key with its section and the value that a
// missing, empty or blank one reads as. The start-up reads and the shutdown writes through this
// table alone, so that a key is spelt once and its default is the control's own initial value.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kw {

enum class Setting : std::size_t {
    Port,          // the port field
    DefaultState,  // the buttons' byte that the start-up switches on; written on request only
    Speed1,        // the sliders
    Speed2,
    Caption,  // per channel: the name field
    Icon,     // per channel: the symbol's file
    Member1,  // per channel: the blink group check boxes
    Member2,
    Pulse,  // per channel: milliseconds after which each switch-on ends; read only
};

struct SettingKey {
    Setting setting;
    std::string_view section;
    std::string_view key;  // of a channel's key the start: "Chn_" and then the index from 0
    bool perChannel;
    std::string fallback;
};

inline constexpr std::size_t kSettingCount = 9;

// In the order of Setting.
const std::array<SettingKey, kSettingCount>& settingKeys();
const SettingKey& settingKey(Setting setting);
// The key of `setting` for channel `channel`; a setting that is not per channel ignores it.
std::string settingKeyName(const SettingKey& setting, int channel);

}  // namespace kw
