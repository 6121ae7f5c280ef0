#include "main/app/start_switches.hpp"

#include <string>

#include "main/text/ascii.hpp"

namespace kw {

bool hasWaitSwitch(std::string_view arguments) {
    return arguments.find(kWaitSwitch) != std::string_view::npos;
}

bool hasNoHideSwitch(std::string_view arguments) {
    return upperAscii(arguments).find(kNoHideSwitch) != std::string::npos;
}

}  // namespace kw
