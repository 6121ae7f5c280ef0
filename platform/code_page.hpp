// The system's legacy code page: what settings files without a UTF-8 mark were written in by
// programs that knew no other (the ANSI code page on Windows, Windows-1252 where there is none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kw {

class LegacyCodePage {
public:
    virtual ~LegacyCodePage() = default;
    // The UTF-8 string for bytes of the code page; no byte is dropped.
    virtual std::string toUtf8(std::string_view bytes) const = 0;
    // The code page's bytes for a UTF-8 string, only when it holds every character as it is: no
    // look-alike and no '?' stands in for one it lacks.
    virtual std::optional<std::string> fromUtf8(std::string_view utf8) const = 0;
};

}  // namespace kw
