#include "main/settings/profile_format.hpp"

#include <cstddef>
#include <utility>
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

using Kind = ProfileDocument::Kind;
using Line = ProfileDocument::Line;

// Lines end at LF, at CRLF and at a lone CR, as the editors that write each of them mean it.
std::vector<Line> splitLines(std::string_view file) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < file.size()) {
        const std::size_t stop = file.find_first_of("\r\n", begin);
        Line line;
        if (stop == std::string_view::npos) {
            line.text = file.substr(begin);
            begin = file.size();
        } else {
            const std::size_t length =
                file[stop] == '\r' && stop + 1 < file.size() && file[stop + 1] == '\n' ? 2 : 1;
            line.text = file.substr(begin, stop - begin);
            line.end = file.substr(stop, length);
            begin = stop + length;
        }
        lines.push_back(line);
    }
    return lines;
}

void parse(Line& line) {
    const std::string_view t = trim(line.text);
    line.name = {};
    line.value = {};
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        // A missing ']' still opens a section: the name then runs to the end of the line.
        const std::size_t close = t.find(']');
        const std::size_t length = close == std::string_view::npos ? t.size() - 1 : close - 1;
        line.kind = Kind::Section;
        line.name = trim(t.substr(1, length));
    } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
        line.kind = Kind::Key;
        line.name = trim(t.substr(0, eq));
        line.value = t.substr(eq + 1);
    } else {
        line.kind = Kind::Other;
    }
}

struct Span {
    std::size_t header = 0;  // index of the section line
    std::size_t end = 0;     // index of the next section line, or the line count
};

std::optional<Span> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Kind::Section || !equalsIgnoringCase(lines[i].name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Kind::Section)
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, Span span,
                                   std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        if (lines[i].kind == Kind::Key && equalsIgnoringCase(lines[i].name, key)) return i;
    }
    return std::nullopt;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// An editor may have saved the file with a UTF-8 byte-order mark in front; it belongs to no line.
std::string_view byteOrderMark(std::string_view file) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return file.starts_with(mark) ? mark : std::string_view();
}

// The written lines end as the file's first line does when that is a lone CR (an old Mac
// editor's file stays one), in CRLF otherwise.
std::string_view lineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.end.empty()) return line.end == "\r" ? "\r" : "\r\n";
    }
    return "\r\n";
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : original_(std::move(bytes)) {
    std::string_view file = original_;
    mark_ = std::string(byteOrderMark(file));
    file.remove_prefix(mark_.size());
    lines_ = splitLines(file);
    for (Line& line : lines_)
        parse(line);
    lineEnd_ = lineEndOf(lines_);
}

std::string_view ProfileDocument::keep(std::string text) {
    added_.push_back(std::move(text));
    return added_.back();
}

std::optional<std::string> ProfileDocument::find(std::string_view section,
                                                 std::string_view key) const {
    const std::optional<Span> span = findSection(lines_, asName(section));
    if (!span) return std::nullopt;
    const std::optional<std::size_t> line = findKey(lines_, *span, asName(key));
    if (!line) return std::nullopt;
    return std::string(unquote(trim(lines_[*line].value)));
}

// A new line at index `at`; the line before it gets a line end if it had none.
void ProfileDocument::append(std::size_t at, std::string text) {
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = lineEnd_;
    Line line;
    line.text = keep(std::move(text));
    line.end = lineEnd_;
    parse(line);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void ProfileDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view sectionName = asName(section);
    const std::string_view keyName = asName(key);
    const std::string_view text = firstLine(value);

    const std::optional<Span> span = findSection(lines_, sectionName);
    if (!span) {
        append(lines_.size(), "[" + std::string(sectionName) + "]");
        append(lines_.size(), std::string(keyName) + "=" + std::string(text));
        return;
    }
    if (const std::optional<std::size_t> i = findKey(lines_, *span, keyName)) {
        Line& line = lines_[*i];
        line.text = keep(std::string(line.name) + "=" + std::string(text));
        line.end = lineEnd_;
        parse(line);
        return;
    }
    // Blank lines at the end of a section usually separate it from the next one; keep them there.
    std::size_t last = span->end - 1;
    while (last > span->header && lines_[last].kind == Kind::Blank)
        --last;
    append(last + 1, std::string(keyName) + "=" + std::string(text));
}

std::string ProfileDocument::bytes() const {
    std::size_t size = mark_.size();
    for (const Line& line : lines_)
        size += line.text.size() + line.end.size();
    std::string out;
    out.reserve(size);
    out += mark_;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::optional<std::string> findProfileValue(std::string_view file, std::string_view section,
                                            std::string_view key) {
    return ProfileDocument(std::string(file)).find(section, key);
}

std::string setProfileValue(std::string_view file, std::string_view section, std::string_view key,
                            std::string_view value) {
    ProfileDocument document{std::string(file)};
    document.set(section, key, value);
    return document.bytes();
}

}  // namespace kw
