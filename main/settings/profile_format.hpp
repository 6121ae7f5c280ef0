// Reading and changing one value in the bytes of a profile (INI) file. Changes keep every other
// line byte for byte, so hand-made edits, comments and unknown keys survive the program's writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// The lines of one profile file, each taken apart once, so that many values can be read and set
// in a large file without going through all of its bytes for each. The rules of each operation
// are those of findProfileValue and setProfileValue below, which are made of it. A file of up to
// 4 GiB; each line costs kLineBytes besides its bytes.
class ProfileDocument {
public:
    explicit ProfileDocument(std::string bytes);
    ProfileDocument(const ProfileDocument&) = delete;
    ProfileDocument& operator=(const ProfileDocument&) = delete;

    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    void set(std::string_view section, std::string_view key, std::string_view value);
    std::string bytes() const;
    // Every section of that name, with its lines up to the next section.
    void removeSection(std::string_view section);

    // How many lines a document of these bytes holds, without making it.
    static std::size_t countLines(std::string_view bytes);

    enum class Kind : std::uint8_t { Blank, Comment, Section, Key, Other };
    enum class End : std::uint8_t { None, Lf, CrLf, Cr };
    struct Line {
        std::uint32_t offset = 0;  // of the text, without its line end
        std::uint32_t length = 0;
        End end = End::None;
        Kind kind = Kind::Other;
        bool added = false;  // the text is one the document wrote, not the file's
    };
    static constexpr std::size_t kLineBytes = sizeof(Line);

private:
    std::string_view text(const Line& line) const;
    std::optional<std::size_t> section(std::string_view name, std::size_t& end) const;
    // A written line that will stand before the line now at `next`.
    Line made(std::string_view text, std::size_t next);
    void insert(std::size_t at, std::string_view text);

    std::string original_;
    std::string added_;  // the text of changed and new lines, one after the other
    std::size_t mark_ = 0;
    End lineEnd_ = End::CrLf;  // what the file's own lines end with, for the lines written
    std::vector<Line> lines_;
};

// The value of `key` in the first section named `section` (both matched without regard to
// ASCII case), without surrounding blanks and one matching pair of quotes. Only the first such
// section is searched, and the first such key in it wins; lines before any section belong to
// none. A line ends at LF, CRLF or a lone CR. A UTF-8 byte-order mark at the very start is
// skipped. Nothing when the section or key is missing.
std::optional<std::string> findProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key);

// The file with `key` set to `value`: an existing key is rewritten on its own line, a new one
// goes after the last non-blank line of its section, a new section at the end of the file.
// Written lines end as the file's first line does (CRLF, LF or a lone CR; CRLF in a file
// without a line end). A line break in an argument ends it there, since a line cannot hold one.
// A byte-order mark at the start stays there.
std::string setProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace kw
