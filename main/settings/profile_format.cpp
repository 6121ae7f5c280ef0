#include "main/settings/profile_format.hpp"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "main/text/ascii.hpp"

namespace kw {
namespace {

std::string_view firstLine(std::string_view s) {
    return s.substr(0, s.find_first_of("\r\n"));
}

// Section and key as the file would hold them after a write, so that a read finds what a
// write of the same arguments made.
std::string_view asName(std::string_view s) {
    return trimBlanks(firstLine(s));
}

using Kind = ProfileDocument::Kind;
using End = ProfileDocument::End;

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section name or key
    std::string_view value;  // raw, as after the '='
};

Parsed parse(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty()) return {Kind::Blank, {}, {}};
    if (t.front() == ';') return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        // A missing ']' still opens a section: the name then runs to the end of the line.
        const std::size_t close = t.find(']');
        const std::size_t length = close == std::string_view::npos ? t.size() - 1 : close - 1;
        return {Kind::Section, trimBlanks(t.substr(1, length)), {}};
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {Kind::Other, {}, {}};
    return {Kind::Key, trimBlanks(t.substr(0, eq)), t.substr(eq + 1)};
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

std::string_view endText(End end) {
    switch (end) {
        case End::None:
            return "";
        case End::Lf:
            return "\n";
        case End::CrLf:
            return "\r\n";
        case End::Cr:
            return "\r";
    }
    return "";
}

// Lines end at LF, at CRLF and at a lone CR, as the editors that write each of them mean it.
// Calls `take(begin, length, end)` for each line of `file`. memchr, not a loop over the bytes:
// a file of 50 MB must not hold up the start.
template <typename Take>
void splitLines(std::string_view file, Take take) {
    const char* const data = file.data();
    const std::size_t size = file.size();
    const auto next = [&](char c, std::size_t from, std::size_t to) {
        const void* at = from < to ? std::memchr(data + from, c, to - from) : nullptr;
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - data) : to;
    };
    std::size_t begin = 0;
    std::size_t lf = 0;  // the next LF at or after `begin`, or `size`
    bool lfKnown = false;
    while (begin < size) {
        if (!lfKnown || lf < begin) {
            lf = next('\n', begin, size);
            lfKnown = true;
        }
        const std::size_t stop = next('\r', begin, lf);
        if (stop == size) {
            take(begin, size - begin, End::None);
            return;
        }
        const bool crlf = data[stop] == '\r' && stop + 1 < size && data[stop + 1] == '\n';
        take(begin, stop - begin, crlf ? End::CrLf : data[stop] == '\r' ? End::Cr : End::Lf);
        begin = stop + (crlf ? 2 : 1);
    }
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : original_(std::move(bytes)) {
    mark_ = byteOrderMark(original_).size();
    const std::string_view file = std::string_view(original_).substr(mark_);
    bool first = true;
    splitLines(file, [&](std::size_t begin, std::size_t length, End end) {
        Line line;
        line.offset = static_cast<std::uint32_t>(mark_ + begin);
        line.length = static_cast<std::uint32_t>(length);
        line.end = end;
        line.kind = parse(file.substr(begin, length)).kind;
        lines_.push_back(line);
        // The written lines end as the file's first line does: a file of LF or lone CR line
        // ends (as Unix and old Mac editors save) stays one.
        if (first && end != End::None) lineEnd_ = end;
        first = first && end == End::None;
    });
}

std::size_t ProfileDocument::countLines(std::string_view bytes) {
    std::size_t count = 0;
    splitLines(bytes, [&count](std::size_t, std::size_t, End) { ++count; });
    return count;
}

std::string_view ProfileDocument::text(const Line& line) const {
    return std::string_view(line.added ? added_ : original_).substr(line.offset, line.length);
}

// The index of the first section line of that name, and in `end` that of the next section line
// or the line count.
std::optional<std::size_t> ProfileDocument::section(std::string_view name, std::size_t& end) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section ||
            !equalsIgnoringCase(parse(text(lines_[i])).name, name))
            continue;
        end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section)
            ++end;
        return i;
    }
    return std::nullopt;
}

std::optional<std::string> ProfileDocument::find(std::string_view sectionName,
                                                 std::string_view key) const {
    std::size_t end = 0;
    const std::optional<std::size_t> header = section(asName(sectionName), end);
    if (!header) return std::nullopt;
    const std::string_view keyName = asName(key);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        const Parsed p = parse(text(lines_[i]));
        if (equalsIgnoringCase(p.name, keyName)) return std::string(unquote(trimBlanks(p.value)));
    }
    return std::nullopt;
}

ProfileDocument::Line ProfileDocument::made(std::string_view text, std::size_t next) {
    Line line;
    line.offset = static_cast<std::uint32_t>(added_.size());
    line.length = static_cast<std::uint32_t>(text.size());
    line.end = lineEnd_;
    // A lone CR before an empty line that ends in LF would read back as one CRLF: the empty line
    // would be gone, and the next write of the same value would give other bytes.
    if (line.end == End::Cr && next < lines_.size() && lines_[next].length == 0 &&
        lines_[next].end == End::Lf)
        line.end = End::CrLf;
    line.kind = parse(text).kind;
    line.added = true;
    added_ += text;
    return line;
}

// A new line at index `at`; the line before it gets a line end if it had none.
void ProfileDocument::insert(std::size_t at, std::string_view text) {
    if (at > 0 && lines_[at - 1].end == End::None) lines_[at - 1].end = lineEnd_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), made(text, at));
}

void ProfileDocument::set(std::string_view sectionName, std::string_view key,
                          std::string_view value) {
    const std::string name(asName(sectionName));
    const std::string keyName(asName(key));
    const std::string_view valueText = firstLine(value);

    std::size_t end = 0;
    const std::optional<std::size_t> header = section(name, end);
    if (!header) {
        insert(lines_.size(), "[" + name + "]");
        insert(lines_.size(), keyName + "=" + std::string(valueText));
        return;
    }
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        const std::string_view found = parse(text(lines_[i])).name;
        if (!equalsIgnoringCase(found, keyName)) continue;
        lines_[i] = made(std::string(found) + "=" + std::string(valueText), i + 1);
        return;
    }
    // Blank lines at the end of a section usually separate it from the next one; keep them there.
    std::size_t last = end - 1;
    while (last > *header && lines_[last].kind == Kind::Blank)
        --last;
    insert(last + 1, keyName + "=" + std::string(valueText));
}

void ProfileDocument::removeSection(std::string_view sectionName) {
    const std::string name(asName(sectionName));
    std::size_t end = 0;
    while (const std::optional<std::size_t> header = section(name, end))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string ProfileDocument::bytes() const {
    std::size_t size = mark_;
    for (const Line& line : lines_)
        size += line.length + endText(line.end).size();
    std::string out;
    out.reserve(size);
    out.append(original_, 0, mark_);
    for (const Line& line : lines_) {
        out += text(line);
        out += endText(line.end);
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
