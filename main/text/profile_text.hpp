// How a settings file holds the program's UTF-8 strings, by one rule on every system: a file
// with a UTF-8 mark is UTF-8; in one without, each value is UTF-8 when its bytes form UTF-8 that
// is not plain ASCII, and in the system's legacy code page otherwise. So files written by
// programs that know only the code page, by Notepad (UTF-8, with or without the mark) and of
// both mixed all read right.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.hpp"

namespace kw {

// What the file's own text is, for the values written into it.
enum class FileText {
    Legacy,  // the legacy code page where it holds a value, UTF-8 for what it cannot hold
    Utf8,    // every value as UTF-8
};

// Utf8 for a file that starts with the UTF-8 mark, and for one without whose bytes are all
// well-formed UTF-8 with at least one character beyond ASCII (an editor saved it so); Legacy
// otherwise, an empty or new file included.
FileText fileTextOf(std::string_view bytes);

// The string for a value's bytes.
std::string profileTextToUtf8(std::string_view bytes, const LegacyCodePage& legacy);

// The bytes for a string, always ones that profileTextToUtf8 reads back as the string: in a
// Legacy file the legacy code page's when it holds every character and its bytes would not read
// as UTF-8 (as Windows-1252 "Ã¤", C3 A4, would), UTF-8 otherwise. Ill-formed UTF-8 gives '?'.
std::string utf8ToProfileText(std::string_view utf8, FileText file, const LegacyCodePage& legacy);

}  // namespace kw
