// Small helpers for whole-program scenarios on the simulated machine.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.hpp"

namespace kw::test {

// Binary mode keeps CR LF as stored. A file that cannot be opened gives an empty string, the same
// as an empty file.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// caller reads them.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string setting(sim::SimMachine& m, const std::string& section, const std::string& key) {
    std::string out;
    m.profile.readString(m.settingsFile(), section, key, 1024, out);
    return out;
}

}  // namespace kw::test
