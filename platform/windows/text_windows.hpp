// The program's strings are UTF-8; the wide calls of Windows take UTF-16. Converting at the call
// keeps names and paths whole whatever the system's ANSI code page is.
#pragma once

#include <string>
#include <string_view>

namespace kw {

std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

// The argument text of a command line: what follows the program's own token (by the rules the
// C runtime splits it with) and the blanks behind it, unchanged.
std::string argumentTextOf(std::string_view commandLine);

}  // namespace kw
