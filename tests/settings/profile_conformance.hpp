// One set of cases for every realisation of the profile store: the program's own reader and
// writer, and the Windows profile functions they are held to. Free of any test framework, so that
// a plain Windows program can run it under Wine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.hpp"

namespace kw::conformance {

// A read from a file of exactly these bytes. `value` empty: the section or key is missing.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> value;
    bool utf8 = false;  // `value` is the program's string, not bytes of Windows-1252
};

// A write into a fixture file (none: the file does not exist yet), compared with the expected
// fixture byte for byte, then read back through the same store.
struct WriteCase {
    const char* name;
    const char* input;  // fixture without ".dat", or nullptr
    const char* expected;
    const char* section;
    const char* key;
    const char* value;
    const char* readBack;
    bool utf16 = false;  // held as UTF-16: the bytes are the store's to convert, not the format's
};

const std::vector<ReadCase>& readCases();
const std::vector<WriteCase>& writeCases();

struct Mismatch {
    std::string caseName;
    std::string what;  // "value", "count", "file" or "read back"
    std::string expected;
    std::string actual;
};

// Runs every case against `store` in `folder` (an existing, empty scratch folder, UTF-8); the
// fixtures are read from `fixtures` ("<name>.dat", "<name>.expected.dat"). Returns what differed.
std::vector<Mismatch> run(ProfileStore& store, const std::string& folder,
                          const std::string& fixtures);

// Bytes shown with C escapes, so that a difference in line ends or code page can be read.
std::string visible(const std::string& bytes);

}  // namespace kw::conformance
