#include "main/app/start_switches.hpp"

#include "main/text/ascii.hpp"
#include "main/text/switch_text.hpp"

namespace kw {

bool hasWaitSwitch(std::string_view arguments) {
    return findSwitch(arguments, kWaitSwitch).has_value();
}

bool hasNoHideSwitch(std::string_view arguments) {
    return findSwitch(upperAscii(arguments), kNoHideSwitch).has_value();
}

}  // namespace kw
