// The Windows legacy code page against the system's own tables: the bytes of each code page
// read as its characters, and a string goes back only when the code page holds every character
// as it is (no best fit: "Ā" is no "A", "ä" no "a" in 1251). Runs under Wine; the verdict is the
// last line of the output ("passed" or "FAILED").
#include <cstdio>
#include <optional>
#include <string>

#include "main/text/profile_text.hpp"
#include "platform/windows/code_page_windows.hpp"

namespace {

int failures = 0;

std::string shown(const std::optional<std::string>& bytes) {
    if (!bytes) return "(none)";
    std::string out;
    for (const char c : *bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

void expect(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

}  // namespace

int main() {
    struct Case {
        unsigned codePage;
        const char* utf8;
        std::optional<std::string> bytes;  // none: the code page cannot hold it
    };
    const Case cases[] = {
        {1252, "Küche €",
         std::string("K\xFC"
                     "che \x80")},
        {1252, "\xC2\x81\xC2\x8D", std::string("\x81\x8D")},  // the unassigned bytes, as C1
        {1252, "Ā", std::nullopt},                            // best fit would give "A"
        {1252, "Жук", std::nullopt},
        {1251, "Насос Ёж", std::string("\xCD\xE0\xF1\xEE\xF1 \xA8\xE6")},
        {1251, "ä", std::nullopt},  // best fit would give "a"
        {1251, "€", std::string("\x88")},
        {1252, "\xFF", std::nullopt},  // no UTF-8
        {1252, "", std::string()},
    };
    for (const Case& c : cases) {
        const kw::CodePageWindows page(c.codePage);
        const std::string what = std::to_string(c.codePage) + " \"" + c.utf8 + "\"";
        const std::optional<std::string> bytes = page.fromUtf8(c.utf8);
        expect(bytes == c.bytes, what + ": bytes " + shown(bytes) + ", not " + shown(c.bytes));
        if (c.bytes)
            expect(page.toUtf8(*c.bytes) == c.utf8, what + ": read back " + page.toUtf8(*c.bytes));
    }
    // Every byte of 1252 and 1251 comes back through a round trip: an old file is kept.
    for (const unsigned codePage : {1252u, 1251u}) {
        const kw::CodePageWindows page(codePage);
        for (int b = 0x20; b < 0x100; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string text = page.toUtf8(byte);
            if (text == "\xEF\xBF\xBD") continue;  // a byte the code page leaves unassigned
            expect(kw::profileTextToUtf8(byte, page) == text &&
                       kw::utf8ToProfileText(text, kw::FileText::Legacy, page) == byte,
                   std::to_string(codePage) + ": byte " + shown(byte));
        }
    }
    std::printf("code pages: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
