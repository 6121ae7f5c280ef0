#include "main/app/start_switches.hpp"

#include <string>

namespace kw {

bool hasWaitSwitch(std::string_view arguments) {
    return arguments.find(kWaitSwitch) != std::string_view::npos;
}

bool hasNoHideSwitch(std::string_view arguments) {
    std::string upper(arguments);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper.find(kNoHideSwitch) != std::string::npos;
}

}  // namespace kw
