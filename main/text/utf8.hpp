// Reading and writing UTF-8 one character at a time, and where UTF-8 text may be cut: after a
// whole character, never inside one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

// Reads the character at `pos` (before the end) and moves past it. An ill-formed sequence
// (overlong, a surrogate, beyond U+10FFFF, cut off) gives nothing and is passed over as its
// longest valid-looking start, at least one byte: a broken character is one replacement and
// never swallows the character after it.
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos);

// Any code point below 0x110000 in its UTF-8 form; a surrogate gets the three-byte form a UTF-16
// file's lone one is kept in.
void appendUtf8(std::string& out, char32_t cp);

struct Utf8Cut {
    std::size_t bytes = 0;       // of the characters kept
    std::size_t characters = 0;  // kept: the count asked for, or all the text has
};

// The first `characters` characters of `utf8`. A character is a byte and the continuation
// bytes after it, so that a text that is not well-formed is still cut in bounded steps, and a
// lone surrogate from a UTF-16 file stays whole.
Utf8Cut utf8Cut(std::string_view utf8, std::size_t characters);

}  // namespace kw
