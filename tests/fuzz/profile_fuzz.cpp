// Any settings file, edited by hand or damaged: no crash, a value written reads back the same
// whatever else the file holds, and the other values stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/text/cp1252.hpp"
#include "main/settings/profile_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The file, then after the first NUL the value to write.
    const auto split = input.find('\0');
    const std::string_view file = input.substr(0, split);
    const std::string_view value =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const auto portBefore = kw::findProfileValue(file, "General", "Port");
    const std::string written = kw::setProfileValue(file, "Captions", "Chn_3", value);
    const std::string alone = kw::setProfileValue("", "Captions", "Chn_3", value);
    if (kw::findProfileValue(written, "Captions", "Chn_3") !=
        kw::findProfileValue(alone, "Captions", "Chn_3"))
        std::abort();
    if (kw::findProfileValue(written, "General", "Port") != portBefore) std::abort();
    if (kw::setProfileValue(written, "Captions", "Chn_3", value) != written) std::abort();

    // Every byte of the file's code page survives the way into the program and back.
    if (kw::utf8ToCp1252(kw::cp1252ToUtf8(file)) != file) std::abort();
    (void)kw::utf8ToCp1252(value);
    return 0;
}
