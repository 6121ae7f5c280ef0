// Any settings file, edited by hand or damaged: no crash, a value written reads back the same
// whatever else the file holds, and the other values stay as they were; the file's text becomes
// the program's strings and back without loss in either kind of file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/settings/profile_format.hpp"
#include "main/text/cp1252.hpp"
#include "main/text/profile_text.hpp"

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

    // Every byte of Windows-1252 survives the way into the program and back.
    if (kw::utf8ToCp1252(kw::cp1252ToUtf8(file)) != file) std::abort();
    (void)kw::utf8ToCp1252(value);

    // Whatever the bytes, the program gets UTF-8, and what it writes reads back as it was in
    // either kind of file; a value that is UTF-8 reads back unchanged. Bytes that are not UTF-8
    // go back into a file of the legacy code page as they were.
    const kw::LegacyCodePage& legacy = kw::windows1252();
    const std::string read = kw::profileTextToUtf8(file, legacy);
    if (!kw::isUtf8(read)) std::abort();
    if (!kw::isUtf8(file) && kw::utf8ToProfileText(read, kw::FileText::Legacy, legacy) != file)
        std::abort();
    for (const kw::FileText text : {kw::FileText::Legacy, kw::FileText::Utf8}) {
        if (kw::profileTextToUtf8(kw::utf8ToProfileText(read, text, legacy), legacy) != read)
            std::abort();
        const std::string back =
            kw::profileTextToUtf8(kw::utf8ToProfileText(value, text, legacy), legacy);
        if (!kw::isUtf8(back)) std::abort();
        if (kw::isUtf8(value) && back != value) std::abort();
    }
    return 0;
}
