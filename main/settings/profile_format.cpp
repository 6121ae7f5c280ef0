#include "main/settings/profile_format.hpp"

#include <cstddef>
#include <vector>

namespace kw {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view firstLine(std::string_view s) {
    return s.substr(0, s.find_first_of("\r\n"));
}

// Section and key as the file would hold them after a write, so that a read finds what a
// write of the same arguments made.
std::string_view asName(std::string_view s) {
    return trim(firstLine(s));
}

struct Line {
    std::size_t begin = 0;  // offset of the first byte
    std::size_t next = 0;   // offset of the following line
    std::string_view text;  // without CR and LF
};

std::vector<Line> splitLines(std::string_view file) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < file.size()) {
        const std::size_t lf = file.find('\n', begin);
        Line line;
        const bool ended = lf != std::string_view::npos;
        line.begin = begin;
        line.next = ended ? lf + 1 : file.size();
        line.text = file.substr(begin, (ended ? lf : file.size()) - begin);
        if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
        lines.push_back(line);
        begin = line.next;
    }
    return lines;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section name or key
    std::string_view value;  // raw, as after the '='
};

Parsed parse(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return {Kind::Blank, {}, {}};
    if (t.front() == ';') return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        // A missing ']' still opens a section: the name then runs to the end of the line.
        const std::size_t close = t.find(']');
        const std::size_t length = close == std::string_view::npos ? t.size() - 1 : close - 1;
        return {Kind::Section, trim(t.substr(1, length)), {}};
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {Kind::Other, {}, {}};
    return {Kind::Key, trim(t.substr(0, eq)), t.substr(eq + 1)};
}

struct Span {
    std::size_t header = 0;  // index of the section line
    std::size_t end = 0;     // index of the next section line, or the line count
};

std::optional<Span> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = parse(lines[i].text);
        if (p.kind != Kind::Section || !equalsIgnoringCase(p.name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && parse(lines[end].text).kind != Kind::Section)
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, Span span,
                                   std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const Parsed p = parse(lines[i].text);
        if (p.kind == Kind::Key && equalsIgnoringCase(p.name, key)) return i;
    }
    return std::nullopt;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Text up to `offset`, with its last line completed so that a new line can follow it.
std::string headWithLineEnd(std::string_view file, std::size_t offset) {
    std::string out(file.substr(0, offset));
    if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : "\r\n";
    return out;
}

// An editor may have saved the file with a UTF-8 byte-order mark in front; it belongs to no line.
std::string_view byteOrderMark(std::string_view file) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return file.starts_with(mark) ? mark : std::string_view();
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key) {
    file.remove_prefix(byteOrderMark(file).size());
    const std::vector<Line> lines = splitLines(file);
    const std::optional<Span> span = findSection(lines, asName(section));
    if (!span) return std::nullopt;
    const std::optional<std::size_t> line = findKey(lines, *span, asName(key));
    if (!line) return std::nullopt;
    return std::string(unquote(trim(parse(lines[*line].text).value)));
}

std::string SetProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value) {
    const std::string mark(byteOrderMark(file));
    file.remove_prefix(mark.size());
    const std::string_view sectionName = asName(section);
    const std::string_view keyName = asName(key);
    const std::string_view text = firstLine(value);
    const std::vector<Line> lines = splitLines(file);

    const std::optional<Span> span = findSection(lines, sectionName);
    if (!span) {
        return mark + headWithLineEnd(file, file.size()) + "[" + std::string(sectionName) +
               "]\r\n" + std::string(keyName) + "=" + std::string(text) + "\r\n";
    }

    if (const std::optional<std::size_t> i = findKey(lines, *span, keyName)) {
        const Line& line = lines[*i];
        return mark + std::string(file.substr(0, line.begin)) +
               std::string(parse(line.text).name) + "=" + std::string(text) + "\r\n" +
               std::string(file.substr(line.next));
    }

    // Blank lines at the end of a section usually separate it from the next one; keep them there.
    std::size_t last = span->end - 1;
    while (last > span->header && parse(lines[last].text).kind == Kind::Blank)
        --last;
    const std::size_t at = lines[last].next;
    return mark + headWithLineEnd(file, at) + std::string(keyName) + "=" + std::string(text) +
           "\r\n" + std::string(file.substr(at));
}

}  // namespace kw
