// Reading and changing one value in the bytes of a profile (INI) file. Changes keep every other
// line byte for byte, so hand-made edits, comments and unknown keys survive the program's writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kw {

// The value of `key` in the first section named `section` (both matched without regard to
// ASCII case), without surrounding blanks and one matching pair of quotes. Only the first such
// section is searched, and the first such key in it wins; lines before any section belong to
// none. A UTF-8 byte-order mark at the very start is skipped. Nothing when the section or key is
// missing.
std::optional<std::string> FindProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key);

// The file with `key` set to `value`: an existing key is rewritten on its own line, a new one
// goes after the last non-blank line of its section, a new section at the end of the file.
// Written lines end in CRLF. A line break in an argument ends it there, since a line cannot
// hold one. A byte-order mark at the start stays there.
std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace kw
