// Any settings file, edited by hand or damaged: no crash, a value written reads back the same
// whatever else the file holds, and the other values stay as they were; the file's text becomes
// the program's strings and back without loss in both forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/settings/cp1252.hpp"
#include "main/settings/profile_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The file, then after the first NUL the value to write.
    const auto split = input.find('\0');
    const std::string_view file = input.substr(0, split);
    const std::string_view value =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const auto portBefore = kw::FindProfileValue(file, "General", "Port");
    const std::string written = kw::SetProfileValue(file, "Captions", "Chn_3", value);
    const std::string alone = kw::SetProfileValue("", "Captions", "Chn_3", value);
    if (kw::FindProfileValue(written, "Captions", "Chn_3") !=
        kw::FindProfileValue(alone, "Captions", "Chn_3"))
        std::abort();
    if (kw::FindProfileValue(written, "General", "Port") != portBefore) std::abort();
    if (kw::SetProfileValue(written, "Captions", "Chn_3", value) != written) std::abort();

    // Windows form: every byte of the file's code page survives the way into the program and back.
    if (kw::Utf8ToCp1252(kw::Cp1252ToUtf8(file)) != file) std::abort();
    if (kw::Utf8ToProfileText(kw::ProfileTextToUtf8(file, kw::ProfileText::Cp1252),
                              kw::ProfileText::Cp1252) != file)
        std::abort();
    (void)kw::Utf8ToCp1252(value);

    // Linux form: whatever the bytes, the program gets UTF-8, and what it writes reads back as it
    // was; a value that is UTF-8 reads back unchanged.
    constexpr auto onLinux = kw::ProfileText::Cp1252OrUtf8;
    const std::string read = kw::ProfileTextToUtf8(file, onLinux);
    if (!kw::IsUtf8(read)) std::abort();
    if (kw::ProfileTextToUtf8(kw::Utf8ToProfileText(read, onLinux), onLinux) != read) std::abort();
    const std::string back =
        kw::ProfileTextToUtf8(kw::Utf8ToProfileText(value, onLinux), onLinux);
    if (!kw::IsUtf8(back)) std::abort();
    if (kw::IsUtf8(value) && back != value) std::abort();
    return 0;
}
