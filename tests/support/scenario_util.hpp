// Small helpers for whole-program scenarios on the simulated machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/sim_machine.hpp"

namespace kw::test {

inline std::string setting(sim::SimMachine& m, const std::string& section, const std::string& key) {
    std::string out;
    m.profile.readString(m.settingsFile(), section, key, 1024, out);
    return out;
}

}  // namespace kw::test
