#include "tests/settings/profile_conformance.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "main/text/cp1252.hpp"
#include "main/text/utf8.hpp"

namespace kw::conformance {
namespace {

// Returns the bytes of the file, or nothing if it cannot be opened, which keeps a missing file
// apart from an empty one.
std::optional<std::string> slurp(const std::string& path) {
    // Binary mode keeps CR LF as two bytes on Windows, where text mode would turn them into one
    // and hide differences in line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the store opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

const std::vector<ReadCase>& readCases() {
    static const std::vector<ReadCase> cases = {
        {"plain", "[General]\r\nPort=378\r\n", "General", "Port", "378"},
        {"case of section and key", "[gEnErAl]\r\nPORT=378\r\n", "General", "port", "378"},
        {"blanks in the section line", "  [ General ]  \r\nPort=1\r\n", "General", "Port", "1"},
        {"blanks around key and value", "[S]\r\n \t Key \t=\t a  b \t\r\n", "S", "Key", "a  b"},
        {"double quotes", "[S]\r\nK=\"  x  \"\r\n", "S", "K", "  x  "},
        {"single quotes", "[S]\r\nK=' y '\r\n", "S", "K", " y "},
        {"quotes inside blanks", "[S]\r\nK=  \"q\"  \r\n", "S", "K", "q"},
        {"one pair only", "[S]\r\nK=\"\"x\"\"\r\n", "S", "K", "\"x\""},
        {"unmatched quotes", "[S]\r\nK=\"x'\r\n", "S", "K", "\"x'"},
        {"lone quote", "[S]\r\nK=\"\r\n", "S", "K", "\""},
        {"empty value", "[Captions]\r\nChn_2=\r\n", "Captions", "Chn_2", ""},
        {"blanks only", "[Captions]\r\nChn_2= \t \r\n", "Captions", "Chn_2", ""},
        {"equals sign in value", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
        {"semicolon in value", "[S]\r\nK=a ;b\r\n", "S", "K", "a ;b"},
        {"bytes of the code page", "[S]\r\nK=\xE4\x81\r\n", "S", "K", "\xE4\x81"},
        {"missing key", "[S]\r\nK=1\r\n", "S", "L", std::nullopt},
        {"missing section", "[S]\r\nK=1\r\n", "T", "K", std::nullopt},
        {"empty file", "", "S", "K", std::nullopt},
        {"key of another section", "[A]\r\nK=1\r\n[B]\r\nL=2\r\n", "B", "K", std::nullopt},
        {"key before any section", "K=1\r\n[S]\r\nL=2\r\n", "S", "K", std::nullopt},
        {"first of duplicate keys", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "1"},
        {"first of duplicate sections", "[S]\r\nK=1\r\n[s]\r\nK=2\r\n", "S", "K", "1"},
        {"later duplicate section not searched", "[S]\r\nK=1\r\n[S]\r\nL=2\r\n", "S", "L",
         std::nullopt},
        {"comment is not a key", "[S]\r\n;K=1\r\nK=2\r\n", "S", "K", "2"},
        {"indented comment", "[S]\r\n \t;K=1\r\n", "S", "K", std::nullopt},
        {"line without equals sign", "[S]\r\nK\r\nK=2\r\n", "S", "K", "2"},
        {"section line without bracket", "[S\r\nK=1\r\n", "S", "K", "1"},
        {"LF line ends", "[S]\nK=v\nL=w\n", "S", "K", "v"},
        {"last line without line end", "[S]\nK=v\nL=w", "S", "L", "w"},
        {"a lone CR ends a line", "[S]\r\nK=v\r\r\n", "S", "K", "v"},
        // As old Mac editors save: every line ends in CR alone.
        {"CR line ends", "[General]\rPort=278\rDefault=5\r", "General", "Port", "278"},
        {"CR line ends, last key", "[General]\rPort=278\rDefault=5", "General", "Default", "5"},
        // "Unicode" as Notepad saves it, and the other byte order.
        {"UTF-16 LE", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE4\0\r\0\n\0", 22), "S", "K",
         "\xE4"},
        {"UTF-16 BE", std::string("\xFE\xFF\0[\0S\0]\0\r\0\n\0K\0=\0\xE4\0\r\0\n", 22), "S", "K",
         "\xE4"},
        {"arguments trimmed as a write does", "[S]\r\nK=1\r\n", " S ", "K\r\nX", "1"},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[General]\r\nPort=278\r\n",
         "General", "Port", "278"},
        {"byte-order mark before a blank line", "\xEF\xBB\xBF\r\n[S]\r\nK=1\r\n", "S", "K", "1"},
        {"byte-order mark before a key: still outside any section",
         "\xEF\xBB\xBFK=1\r\n[S]\r\nL=2\r\n", "S", "K", std::nullopt},
        {"byte-order mark later in the file is part of its line",
         "[A]\r\nK=1\r\n\xEF\xBB\xBF[B]\r\nL=2\r\n", "B", "L", std::nullopt},
        {"only the first of two marks is skipped", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nK=1\r\n", "S",
         "K", std::nullopt},
        // As Notepad saves today, with the mark or without: UTF-8.
        {"UTF-8 with the mark",
         "\xEF\xBB\xBF[Captions]\r\nChn_0=K\xC3\xBC"
         "che\r\n",
         "Captions", "Chn_0", "Küche", true},
        {"UTF-8 without the mark",
         "[Captions]\r\nChn_0=K\xC3\xBC"
         "che\r\n",
         "Captions", "Chn_0", "Küche", true},
        {"UTF-8 beyond Windows-1252", "[Captions]\r\nChn_0=\xD0\x96\xD1\x83\xD0\xBA\r\n",
         "Captions", "Chn_0", "Жук", true},
        {"a Windows-1252 value beside a UTF-8 one",
         "[Captions]\r\nChn_0=K\xC3\xBC"
         "che\r\nChn_1=B\xE4r\r\n",
         "Captions", "Chn_1", "Bär", true},
    };
    return cases;
}

const std::vector<WriteCase>& writeCases() {
    static const std::vector<WriteCase> cases = {
        {"replace keeps other lines", "replace_keeps_other_lines", "replace_keeps_other_lines",
         "General", "Port", "3BC", "3BC"},
        {"new key before blank lines", "new_key_before_blank_lines", "new_key_before_blank_lines",
         "Blinker_1", "Chn_0", "1", "1"},
        {"new key after comment", "new_key_after_comment", "new_key_after_comment", "Captions",
         "Chn_0", "Neu", "Neu"},
        {"new key after unended last line", "new_key_last_line_unended",
         "new_key_last_line_unended", "General", "Default", "5", "5"},
        {"new key in unended empty section", "new_key_empty_section_unended",
         "new_key_empty_section_unended", "Icons", "Chn_0", "", ""},
        {"new section after line end", "new_section_after_line_end", "new_section_after_line_end",
         "Blinker_1", "Speed", "1000", "1000"},
        {"new section without line end", "new_section_without_line_end",
         "new_section_without_line_end", "Blinker_1", "Speed", "1000", "1000"},
        {"empty file", "empty", "empty", "General", "Port", "378", "378"},
        {"missing file", nullptr, "empty", "General", "Port", "378", "378"},
        {"first duplicate replaced", "duplicates", "duplicates_port", "general", "PORT", "9", "9"},
        {"new key in first duplicate", "duplicates", "duplicates_default", "General", "Default",
         "7", "7"},
        {"key outside any section", "key_outside_section", "key_outside_section", "General", "Port",
         "378", "378"},
        {"empty value", "captions", "captions_empty_value", "Captions", "Chn_0", "", ""},
        {"quoted value", "captions", "captions_quoted", "Captions", "Chn_1", "\" Lampe \"",
         " Lampe "},
        // The rest of the value must not become lines of its own, let alone a section.
        {"line break in value", "captions", "captions_line_break", "Captions", "Chn_0",
         "Zeile 1\r\n[General]\r\nPort=0", "Zeile 1"},
        // A byte-order mark that an editor put in front stays in front.
        {"mark kept, key replaced", "bom", "bom_port", "General", "Port", "278", "278"},
        {"mark kept, new key", "bom", "bom_new_key", "General", "Default", "5", "5"},
        {"mark kept, new section", "bom", "bom_new_section", "Icons", "Chn_0", "", ""},
        {"mark alone", "bom_only", "bom_only", "General", "Port", "378", "378"},
        // A file whose lines end in CR alone gets its new lines so.
        {"CR lines, key replaced", "cr_only", "cr_only_port", "General", "Port", "3BC", "3BC"},
        {"CR lines, new key", "cr_only", "cr_only_new_key", "General", "Default", "5", "5"},
        {"CR lines, new section", "cr_only", "cr_only_new_section", "Icons", "Chn_0", "", ""},
        // UTF-16 stays UTF-16 in its byte order, with its mark.
        {"UTF-16 LE, key replaced", "utf16le", "utf16le_port", "General", "Port", "3BC", "3BC",
         true},
        {"UTF-16 LE, new key", "utf16le", "utf16le_new_key", "General", "Default", "5", "5", true},
        {"UTF-16 LE, new section", "utf16le", "utf16le_new_section", "Icons", "Chn_0", "Pumpe",
         "Pumpe", true},
        {"UTF-16 BE, key replaced", "utf16be", "utf16be_port", "General", "Port", "3BC", "3BC",
         true},
        {"UTF-16 BE, new key", "utf16be", "utf16be_new_key", "General", "Default", "5", "5", true},
        {"UTF-16 BE, new section", "utf16be", "utf16be_new_section", "Icons", "Chn_0", "Pumpe",
         "Pumpe", true},
        // A file of LF line ends gets its new lines so.
        {"LF lines, key replaced", "lf_only", "lf_only_port", "General", "Port", "3BC", "3BC"},
        {"LF lines, new key", "lf_only", "lf_only_new_key", "General", "Default", "5", "5"},
        {"LF lines, new section", "lf_only", "lf_only_new_section", "Icons", "Chn_0", "", ""},
        // A UTF-8 file stays UTF-8; a name Windows-1252 cannot hold is kept in UTF-8.
        {"UTF-8 with the mark, name written", "utf8_mark", "utf8_mark_name", "Captions", "Chn_1",
         "Büro", "Büro"},
        {"UTF-8 without the mark, name written", "utf8_unmarked", "utf8_unmarked_name", "Captions",
         "Chn_1", "Büro", "Büro"},
        {"name beyond Windows-1252", "captions", "captions_cyrillic", "Captions", "Chn_0", "Жук",
         "Жук"},
    };
    return cases;
}

std::vector<Mismatch> run(ProfileStore& store, const std::string& folder,
                          const std::string& fixtures) {
    std::vector<Mismatch> found;
    int serial = 0;
    const auto scratch = [&] { return folder + "/case" + std::to_string(++serial) + ".dat"; };

    for (const ReadCase& c : readCases()) {
        const std::string file = scratch();
        spill(file, c.file);
        std::string out = "stale";
        const std::size_t n = store.readString(file, c.section, c.key, 1024, out);
        const std::string value = c.value.value_or("");
        if (c.utf8 ? out != value : out != cp1252ToUtf8(value)) {
            found.push_back(
                {c.name, "value", visible(value), visible(c.utf8 ? out : utf8ToCp1252(out))});
        }
        // Characters, as the profile functions count them.
        const std::size_t characters =
            c.utf8 ? utf8Cut(value, value.size()).characters : value.size();
        if (n != characters) {
            found.push_back({c.name, "count", std::to_string(characters), std::to_string(n)});
        }
    }

    for (const WriteCase& c : writeCases()) {
        const std::string file = scratch();
        if (c.input) spill(file, slurp(fixtures + "/" + c.input + ".dat").value_or(""));
        store.writeString(file, c.section, c.key, c.value);
        const std::string expected =
            slurp(fixtures + "/" + c.expected + ".expected.dat").value_or("<missing fixture>");
        const std::string actual = slurp(file).value_or("<no file>");
        if (actual != expected) {
            found.push_back({c.name, "file", visible(expected), visible(actual)});
        }
        std::string out;
        store.readString(file, c.section, c.key, 1024, out);
        if (out != c.readBack) found.push_back({c.name, "read back", c.readBack, visible(out)});
    }
    return found;
}

std::string visible(const std::string& bytes) {
    std::string text;
    for (const char ch : bytes) {
        // Where char is signed, a byte such as E4 is negative. Without the unsigned type it would
        // be printed from a sign-extended number, whose first digits FF are all that the small
        // buffer holds.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\r') {
            text += "\\r";
        } else if (ch == '\n') {
            text += "\\n";
        } else if (ch == '\t') {
            text += "\\t";
        } else if (ch == '\\') {
            // Doubled, so that a backslash followed by 'r' in the file does not look like a CR.
            text += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Room for the backslash, the x, two digits and the terminating zero; a byte needs no
            // more than two digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        } else {
            text += ch;
        }
    }
    return text;
}

}  // namespace kw::conformance
