#include "main/settings/profile_format.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kw {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KW_TEST_DATA) + "/profile/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(findProfileValue, ReadsAsTheProfileFunctionsDo) {
    struct Case {
        const char* name;
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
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
        {"CR only before LF is a line end", "[S]\r\nK=v\r\r\n", "S", "K", "v\r"},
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findProfileValue(c.file, c.section, c.key), c.expected) << c.name;
    }
}

TEST(setProfileValue, ChangesOnlyTheLineOfTheKey) {
    struct Case {
        const char* input;
        const char* expected;
        const char* section;
        const char* key;
        const char* value;
        const char* readBack;
    };
    const Case cases[] = {
        {"replace_keeps_other_lines", "replace_keeps_other_lines", "General", "Port", "3BC", "3BC"},
        {"new_key_before_blank_lines", "new_key_before_blank_lines", "Blinker_1", "Chn_0", "1",
         "1"},
        {"new_key_after_comment", "new_key_after_comment", "Captions", "Chn_0", "Neu", "Neu"},
        {"new_key_last_line_unended", "new_key_last_line_unended", "General", "Default", "5", "5"},
        {"new_key_empty_section_unended", "new_key_empty_section_unended", "Icons", "Chn_0", "",
         ""},
        {"new_section_after_line_end", "new_section_after_line_end", "Blinker_1", "Speed", "1000",
         "1000"},
        {"new_section_without_line_end", "new_section_without_line_end", "Blinker_1", "Speed",
         "1000", "1000"},
        {"empty", "empty", "General", "Port", "378", "378"},
        {"duplicates", "duplicates_port", "general", "PORT", "9", "9"},
        {"duplicates", "duplicates_default", "General", "Default", "7", "7"},
        {"key_outside_section", "key_outside_section", "General", "Port", "378", "378"},
        {"captions", "captions_empty_value", "Captions", "Chn_0", "", ""},
        {"captions", "captions_quoted", "Captions", "Chn_1", "\" Lampe \"", " Lampe "},
        // The rest of the value must not become lines of its own, let alone a section.
        {"captions", "captions_line_break", "Captions", "Chn_0", "Zeile 1\r\n[General]\r\nPort=0",
         "Zeile 1"},
        // A byte-order mark that an editor put in front stays in front.
        {"bom", "bom_port", "General", "Port", "278", "278"},
        {"bom", "bom_new_key", "General", "Default", "5", "5"},
        {"bom", "bom_new_section", "Icons", "Chn_0", "", ""},
        {"bom_only", "bom_only", "General", "Port", "378", "378"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string written =
            setProfileValue(fixture(std::string(c.input) + ".dat"), c.section, c.key, c.value);
        EXPECT_EQ(written, fixture(std::string(c.expected) + ".expected.dat"));
        EXPECT_EQ(findProfileValue(written, c.section, c.key), c.readBack);
    }
}

}  // namespace
}  // namespace kw
