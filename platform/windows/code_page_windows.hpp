// The system's ANSI code page as the legacy code page of settings files: what ANSI programs
// and the profile functions write them in (Windows-1252 on a German system, 1251 on a Russian
// one).
#pragma once

#include "platform/code_page.hpp"

namespace kw {

class CodePageWindows : public LegacyCodePage {
public:
    CodePageWindows();  // the ANSI code page the system runs with (1252 where that is UTF-8)
    explicit CodePageWindows(unsigned codePage) : codePage_(codePage) {}

    std::string toUtf8(std::string_view bytes) const override;
    std::optional<std::string> fromUtf8(std::string_view utf8) const override;

    unsigned codePage() const { return codePage_; }

private:
    unsigned codePage_;
};

}  // namespace kw
