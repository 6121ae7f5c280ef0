// Letter case and blanks in ASCII, for the words and names of files, switches and messages: no
// locale, and every byte beyond ASCII stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace kw {

char lowerAscii(char c);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Without the blanks, tabs, CRs and LFs at either end.
std::string_view trimBlanks(std::string_view text);

}  // namespace kw
