// What the system's boot step puts on the card before anyone logs in: the byte a start without
// "-state:" ends with, read from one settings file, for the port that file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main/settings/settings.hpp"

namespace kw {

struct BootState {
    std::string portText;                 // as stored, or the initial "378"
    std::optional<std::int32_t> address;  // none when the port text names no address
    std::uint8_t byte = 0;                // the stored default start state's channels
};

BootState bootState(Settings& settings, const std::string& file);

}  // namespace kw
