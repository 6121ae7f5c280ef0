#include "main/text/profile_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "main/text/cp1252.hpp"
#include "tests/support/cyrillic_code_page.hpp"

namespace kw {
namespace {

const test::CyrillicCodePage kCp1251;

// The bytes a value gets in each kind of file, with either legacy code page; each reads back as
// the string it was.
TEST(ProfileText, WritesTheLegacyCodePageWhereItHoldsTheValueAndUtf8ElseNeverAQuestionMark) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string in1252;  // in a file of the legacy code page, Windows-1252
        std::string in1251;  // the same with Windows-1251
    };
    const std::string snowman = "\xC3\xA4\xE2\x82\xAC\xE2\x98\x83";  // "ä€☃"
    const Case cases[] = {
        {"ascii", "Port=378", "Port=378", "Port=378"},
        {"held by Windows-1252", "Lüfter €",
         "L\xFC"
         "fter \x80",
         "L\xC3\xBC"
         "fter \xE2\x82\xAC"},
        {"held by Windows-1251", "Насос Ёж",
         "\xD0\x9D\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81 \xD0\x81\xD0\xB6",
         "\xCD\xE0\xF1\xEE\xF1 \xA8\xE6"},
        {"one character outside", "ä€☃", snowman, snowman},
        {"a Cyrillic path", "/home/me/Снимки/a.png",
         "/home/me/\xD0\xA1\xD0\xBD\xD0\xB8\xD0\xBC\xD0\xBA\xD0\xB8/a.png",
         "/home/me/\xD1\xED\xE8\xEC\xEA\xE8/a.png"},
        {"outside the basic plane", "a\U0001F600b", "a\U0001F600b", "a\U0001F600b"},
        {"a C1 control Windows-1252 lacks", "\u0085", "\u0085", "\u0085"},
        // Its Windows-1252 bytes C3 A4 would read back as "ä": UTF-8 keeps it as it is.
        {"Windows-1252 bytes that form UTF-8", "Ã¤", "\xC3\x83\xC2\xA4", "\xC3\x83\xC2\xA4"},
        {"Windows-1252 bytes that form no UTF-8", "Ã", "\xC3", "\xC3\x83"},
        {"ill-formed input", "ä\xFF", "\xE4?", "\xC3\xA4?"},
        {"ill-formed input beside a character outside", "☃\xFF\xE2\x82", "☃??", "☃??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToProfileText(c.utf8, FileText::Legacy, windows1252()), c.in1252);
        EXPECT_EQ(utf8ToProfileText(c.utf8, FileText::Legacy, kCp1251), c.in1251);
        for (const LegacyCodePage* legacy :
             {&windows1252(), &static_cast<const LegacyCodePage&>(kCp1251)}) {
            for (const FileText file : {FileText::Legacy, FileText::Utf8}) {
                const std::string bytes = utf8ToProfileText(c.utf8, file, *legacy);
                if (file == FileText::Utf8) {
                    EXPECT_TRUE(isUtf8(bytes));
                }
                const std::string back = profileTextToUtf8(bytes, *legacy);
                // Ill-formed input comes back with its '?', as the file holds it.
                EXPECT_EQ(back,
                          isUtf8(c.utf8) ? c.utf8 : profileTextToUtf8(c.in1252, windows1252()));
            }
        }
    }
}

TEST(ProfileText, ReadsEachValueAsUtf8WhenItsBytesAreUtf8AndInTheLegacyCodePageElse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string as1252;
        std::string as1251;
    };
    const Case cases[] = {
        {"ascii", "Chn_0", "Chn_0", "Chn_0"},
        {"an old Windows-1252 name",
         "K\xFC"
         "che \x80",
         "Küche €", "Kьche \uFFFD"},
        {"an old Windows-1251 name", "\xCD\xE0\xF1\xEE\xF1", "Íàñîñ", "Насос"},
        {"UTF-8", "\xC3\xA4\xE2\x82\xAC\xE2\x98\x83", "ä€☃", "ä€☃"},
        {"one byte that is no UTF-8 makes all of the value legacy", "\xC3\xA4\xE4", "Ã¤ä",
         "Г\uFFFDд"},
        {"a lone lead byte", "\xC3", "Ã", "Г"},
        {"an overlong form is no UTF-8", "\xC0\xAF", "À¯", "А\uFFFD"},
        {"the unassigned bytes", "\x81\x8D", "\u0081\u008D", "\uFFFD\uFFFD"},
        // The ambiguity: old Windows-1252 bytes that happen to form UTF-8 read as UTF-8.
        {"Windows-1252 Ã¤", "\xC3\xA4", "ä", "ä"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileTextToUtf8(c.bytes, windows1252()), c.as1252);
        EXPECT_EQ(profileTextToUtf8(c.bytes, kCp1251), c.as1251);
    }
}

TEST(ProfileText, AFileIsUtf8WithTheMarkOrWhenAllItsTextIsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        FileText text;
    };
    const Case cases[] = {
        {"new", "", FileText::Legacy},
        {"ascii", "[General]\r\nPort=378\r\n", FileText::Legacy},
        {"the mark", "\xEF\xBB\xBF[General]\r\nPort=378\r\n", FileText::Utf8},
        {"the mark, a legacy value after it",
         "\xEF\xBB\xBF[C]\r\nChn_0=K\xFC"
         "che\r\n",
         FileText::Utf8},
        {"UTF-8 without the mark",
         "[C]\r\nChn_0=K\xC3\xBC"
         "che\r\n",
         FileText::Utf8},
        {"Windows-1252",
         "[C]\r\nChn_0=K\xFC"
         "che\r\n",
         FileText::Legacy},
        {"mixed",
         "[C]\r\nChn_0=K\xC3\xBC"
         "che\r\nChn_1=B\xE4r\r\n",
         FileText::Legacy},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileTextOf(c.bytes), c.text) << c.name;
}

}  // namespace
}  // namespace kw
