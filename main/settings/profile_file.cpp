#include "main/settings/profile_file.hpp"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "main/settings/profile_format.hpp"
#include "main/text/profile_text.hpp"
#include "main/text/utf8.hpp"

namespace kw {
namespace fs = std::filesystem;
namespace {

// Paths arrive as UTF-8; a plain std::string would be taken as the ANSI code page on Windows.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class PlainFiles : public FileReplaceService {
public:
    FileEntry entry(const fs::path& path) override {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        FileEntry entry;
        switch (status.type()) {
            case fs::file_type::not_found:
                entry.kind = FileEntry::Kind::Missing;
                break;
            case fs::file_type::symlink:
                entry.kind = FileEntry::Kind::Link;
                break;
            case fs::file_type::regular:
                entry.kind = FileEntry::Kind::File;
                entry.state = stateOf(path, status);
                break;
            default:
                entry.kind = FileEntry::Kind::Other;
                break;
        }
        return entry;
    }
    Read readFile(const fs::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override {
        const FileEntry found = entry(path);
        if (found.kind == FileEntry::Kind::Missing) return Read::Missing;
        if (found.kind != FileEntry::Kind::File) return Read::Failed;
        state = found.state;
        if (state.size > limit) return Read::TooLarge;
        std::ifstream in(path, std::ios::binary);
        if (!in) return Read::Failed;
        data.clear();
        char chunk[65536];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            data.append(chunk, static_cast<std::size_t>(in.gcount()));
            if (data.size() > limit) return Read::TooLarge;
        }
        return in.bad() ? Read::Failed : Read::Done;
    }
    Created createFile(const fs::path& path, std::string_view data,
                       const FileState* like) override {
        std::error_code ec;
        if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return Created::Exists;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return Created::Failed;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (like != nullptr) fs::permissions(path, static_cast<fs::perms>(like->mode & 0777), ec);
        if (out.fail()) {
            fs::remove(path, ec);
            return Created::Failed;
        }
        return Created::Done;
    }
    bool replace(const fs::path& temp, const fs::path& target) override {
        std::error_code ec;
        fs::rename(temp, target, ec);
        return !ec;
    }

private:
    static FileState stateOf(const fs::path& path, const fs::file_status& status) {
        std::error_code ec;
        FileState state;
        state.size = fs::file_size(path, ec);
        state.modified =
            static_cast<std::int64_t>(fs::last_write_time(path, ec).time_since_epoch().count());
        state.mode = static_cast<std::uint32_t>(status.permissions() & fs::perms::mask);
        return state;
    }
};

constexpr std::uint32_t kAnyWrite = 0222;

// Cuts UTF-8 text after `count` characters, never inside one; returns how many it kept.
std::size_t keepCharacters(std::string& utf8, std::size_t count) {
    const Utf8Cut cut = utf8Cut(utf8, count);
    utf8.resize(cut.bytes);
    return cut.characters;
}

// How the file's bytes hold its text. A UTF-16 file is worked on as UTF-8 and written back in
// its own order with its mark.
enum class Encoding { Bytes, Utf16Le, Utf16Be };

Encoding encodingOf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
    if (bytes.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
    return Encoding::Bytes;
}

// The text after the mark as UTF-8. A surrogate without its partner is kept as a three-byte form
// of its own, and an odd last byte in `tail`, so that lines the program does not touch are
// written back exactly.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& tail) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    tail = std::string(bytes.substr(units * 2));
    return out;
}

void appendUnit(std::string& out, std::uint32_t u, bool bigEndian) {
    const auto high = static_cast<char>(u >> 8);
    const auto low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// Back from utf16ToUtf8's form; a byte that starts no UTF-8 character becomes '?'.
std::string utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = b < 0x80   ? 1
                                   : b < 0xC0 ? 0
                                   : b < 0xE0 ? 2
                                   : b < 0xF0 ? 3
                                   : b < 0xF8 ? 4
                                              : 0;
        std::uint32_t c = length == 1   ? b
                          : length == 2 ? b & 0x1F
                          : length == 3 ? b & 0x0F
                                        : b & 0x07;
        bool whole = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!whole) {
            appendUnit(out, '?', bigEndian);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            appendUnit(out, 0xD800 + (c >> 10), bigEndian);
            appendUnit(out, 0xDC00 + (c & 0x3FF), bigEndian);
        } else {
            appendUnit(out, c, bigEndian);
        }
        i += length;
    }
    return out;
}

// Whether `name` is one that temporaryName gives for `target`.
bool isTemporaryName(const std::string& name, const std::string& target) {
    constexpr std::size_t kDigits = 16;
    if (name.size() != target.size() + 1 + kDigits + 4 || !name.starts_with(target + ".") ||
        !name.ends_with(".tmp"))
        return false;
    for (std::size_t i = target.size() + 1; i < target.size() + 1 + kDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A name beside `target` that no other write uses: the process's own random source, its
// clock and a count, as hexadecimal digits.
fs::path temporaryName(const fs::path& target) {
    static std::mt19937_64 random = [] {
        std::random_device device;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now),
                           static_cast<unsigned>(now >> 32)};
        return std::mt19937_64(seed);
    }();
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    fs::path temp = target;
    temp += tag;
    return temp;
}

}  // namespace

struct ProfileFileStore::Loaded {
    std::string file;  // as the caller names it
    fs::path real;     // where the content is, after the user's own links
    bool exists = false;
    bool dangling = false;  // a link to nothing: a new file in its place would undo the link
    FileState state;
    Encoding encoding = Encoding::Bytes;
    FileText text = FileText::Legacy;  // of a file of bytes: what its new values are written in
    std::string tail;                  // an odd last byte of a UTF-16 file
    Problem refused = Problem::None;   // too large to hold: no document
    std::unique_ptr<ProfileDocument> document;
};

bool replaceFileContent(FileReplaceService& files, const fs::path& target, std::string_view data,
                        const FileState* like) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path temp = temporaryName(target);
        switch (files.createFile(temp, data, like)) {
            case FileReplaceService::Created::Exists:
                continue;
            case FileReplaceService::Created::Failed:
                return false;
            case FileReplaceService::Created::Done:
                break;
        }
        if (files.replace(temp, target)) return true;
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    return false;
}

ProfileFileStore::ProfileFileStore(const LegacyCodePage& legacy, FileReplaceService& files)
    : legacy_(legacy), files_(files), started_(fs::file_time_type::clock::now()) {}

ProfileFileStore::~ProfileFileStore() = default;

void ProfileFileStore::tell(Problem problem, const std::string& file) {
    const auto index = static_cast<std::size_t>(problem);
    if (report_ == nullptr || problem == Problem::None || told_[index]) return;
    told_[index] = true;
    // At the shutdown nothing runs on: the report says what is lost instead.
    switch (problem) {
        case Problem::None:
            break;
        case Problem::Read:
            report_->report("Die Einstellungen in " + file + " konnten nicht gelesen werden; " +
                            (ending_ ? "sie werden nicht gespeichert, und Kanalwerk wird beendet."
                                     : "Kanalwerk läuft mit den Vorgaben weiter und speichert "
                                       "nichts."));
            break;
        case Problem::TooLarge:
            report_->report("Die Einstellungsdatei " + file +
                            " ist zu groß und bleibt unbeachtet; " +
                            (ending_ ? "die Einstellungen werden nicht gespeichert, und Kanalwerk "
                                       "wird beendet."
                                     : "Kanalwerk läuft mit den Vorgaben weiter und speichert "
                                       "nichts."));
            break;
        case Problem::Write:
            report_->report("Die Einstellungen konnten nicht in " + file + " gespeichert werden; " +
                            (ending_ ? "sie gehen verloren, und Kanalwerk wird beendet."
                                     : "Kanalwerk läuft weiter."));
            break;
        case Problem::ForeignLink:
            report_->report("Die Einstellungsdatei " + file +
                            " ist ein Verweis eines anderen Benutzerkontos; Kanalwerk folgt ihm " +
                            (ending_ ? "nicht, speichert nichts und wird beendet."
                                     : "nicht, läuft mit den Vorgaben weiter und speichert "
                                       "nichts."));
            break;
    }
}

ProfileFileStore::Loaded* ProfileFileStore::load(const std::string& file, Problem& problem) {
    problem = Problem::None;
    fs::path path = toPath(file);
    if (!path.has_filename()) {
        problem = Problem::Read;
        return nullptr;
    }
    // The user's own links (and the system's) lead on, as far as the system itself would go.
    FileEntry entry = files_.entry(path);
    bool linked = false;
    for (int hops = 0; entry.kind == FileEntry::Kind::Link; ++hops) {
        if (entry.foreign) {
            problem = Problem::ForeignLink;
            return nullptr;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec || hops == 40) {
            problem = Problem::Read;
            return nullptr;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
        entry = files_.entry(path);
        linked = true;
    }
    if (entry.kind == FileEntry::Kind::Other) {
        problem = Problem::Read;
        return nullptr;
    }
    const bool exists = entry.kind == FileEntry::Kind::File;
    if (cache_ && cache_->file == file && cache_->real == path && cache_->exists == exists &&
        (!exists || cache_->state == entry.state)) {
        problem = cache_->refused;
        return problem == Problem::None ? cache_.get() : nullptr;
    }

    auto loaded = std::make_unique<Loaded>();
    loaded->file = file;
    loaded->real = path;
    loaded->dangling = linked && !exists;
    std::string bytes;
    if (exists) {
        switch (files_.readFile(path, kMaxProfileBytes, bytes, loaded->state)) {
            case FileReplaceService::Read::Done:
                loaded->exists = true;
                break;
            case FileReplaceService::Read::Missing:
                break;
            case FileReplaceService::Read::Failed:
                problem = Problem::Read;
                return nullptr;
            case FileReplaceService::Read::TooLarge:
                problem = Problem::TooLarge;
                return nullptr;
        }
    }
    loaded->encoding = encodingOf(bytes);
    if (loaded->encoding == Encoding::Bytes) loaded->text = fileTextOf(bytes);
    if (loaded->encoding != Encoding::Bytes) {
        bytes = utf16ToUtf8(std::string_view(bytes).substr(2),
                            loaded->encoding == Encoding::Utf16Be, loaded->tail);
    }
    // Each line costs its place in the document as well: a file of empty lines must not take
    // many times its size.
    if (bytes.size() + ProfileDocument::countLines(bytes) * ProfileDocument::kLineBytes >
        kMaxProfileBytes) {
        // Not read again for every value while it stays as it is.
        loaded->refused = problem = Problem::TooLarge;
        loaded->exists = true;
        cache_ = std::move(loaded);
        return nullptr;
    }
    loaded->document = std::make_unique<ProfileDocument>(std::move(bytes));
    cache_ = std::move(loaded);
    return cache_.get();
}

void ProfileFileStore::set(Loaded& loaded, const std::string& section, const std::string& key,
                           const std::string& value) {
    if (loaded.encoding == Encoding::Bytes) {
        const auto bytes = [&](const std::string& s) {
            return utf8ToProfileText(s, loaded.text, legacy_);
        };
        const std::string s = bytes(section), k = bytes(key);
        // A value that reads as it would be written keeps its bytes: a UTF-8 name in a file of
        // the legacy code page stays as the editor saved it.
        const std::optional<std::string> now = loaded.document->find(s, k);
        if (now && profileTextToUtf8(*now, legacy_) == value) return;
        loaded.document->set(s, k, bytes(value));
    } else {
        loaded.document->set(section, key, value);
    }
}

void ProfileFileStore::write(const std::string& file, const std::vector<const Held*>& writes) {
    if (!toPath(file).has_filename()) return;
    Problem problem = Problem::None;
    Loaded* loaded = load(file, problem);
    if (loaded == nullptr) {
        tell(problem, file);
        return;
    }
    if (loaded->dangling) {
        tell(Problem::Write, file);
        return;
    }
    // Renaming would get past the permission a user took away to keep the file as it is.
    if (loaded->exists && (loaded->state.mode & kAnyWrite) == 0) return;
    for (const Held* w : writes)
        set(*loaded, w->section, w->key, w->value);

    std::string data = loaded->document->bytes();
    if (loaded->encoding != Encoding::Bytes) {
        const bool bigEndian = loaded->encoding == Encoding::Utf16Be;
        data = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + utf8ToUtf16(data, bigEndian) + loaded->tail;
    }
    // The new content is on the disk before its name replaces the old file's, and the new name
    // is on the disk before the write counts as done: the write before a suspend is the last
    // one before the machine may lose power.
    const fs::path real = loaded->real;  // the cache, and `loaded` with it, may go below
    const bool replaced =
        replaceFileContent(files_, real, data, loaded->exists ? &loaded->state : nullptr);
    const FileEntry now = files_.entry(real);
    if (replaced && now.kind == FileEntry::Kind::File && now.state.size == data.size()) {
        // What was just written is what the next read would read.
        loaded->exists = true;
        loaded->state = now.state;
    } else {
        cache_.reset();
    }
    if (!replaced) {
        tell(Problem::Write, file);
    } else if (!swept_) {
        swept_ = true;
        sweep(real);
    }
}

// A run killed between making its temporary file and the rename leaves it behind. Only the
// user's own, and only those older than this run: a write of another instance that is under
// way right now keeps its file.
void ProfileFileStore::sweep(const fs::path& target) {
    std::error_code ec;
    const std::string name = target.filename().string();
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path found = it->path();
        if (!isTemporaryName(found.filename().string(), name)) continue;
        const FileEntry entry = files_.entry(found);
        if (entry.kind != FileEntry::Kind::File || entry.foreign) continue;
        std::error_code timeError;
        const auto written = fs::last_write_time(found, timeError);
        // File times advance in ticks of the system's coarse clock: a file made just after the
        // start may carry a time a little before it.
        if (timeError || written >= started_ - std::chrono::milliseconds(20)) continue;
        fs::remove(found, timeError);
    }
}

FileReplaceService& PlainFileReplace() {
    static PlainFiles files;
    return files;
}

std::size_t ProfileFileStore::readString(const std::string& file, const std::string& section,
                                         const std::string& key, std::size_t bufferSize,
                                         std::string& out) {
    out.clear();
    if (bufferSize == 0) return 0;
    try {
        Problem problem = Problem::None;
        Loaded* loaded = load(file, problem);
        if (loaded == nullptr) {
            tell(problem, file);
            return 0;
        }
        if (loaded->encoding != Encoding::Bytes) {
            const std::optional<std::string> value = loaded->document->find(section, key);
            if (!value) return 0;
            out = *value;
        } else {
            const std::optional<std::string> value =
                loaded->document->find(utf8ToProfileText(section, loaded->text, legacy_),
                                       utf8ToProfileText(key, loaded->text, legacy_));
            if (!value) return 0;
            // The whole value decides how it is held (a cut one might look otherwise).
            out = profileTextToUtf8(*value, legacy_);
        }
        // The cut counts characters, as the platform's functions count them in a single-byte
        // code page.
        return keepCharacters(out, bufferSize - 1);
    } catch (...) {
        // Whatever went wrong, the caller's default applies.
        cache_.reset();
        out.clear();
        return 0;
    }
}

void ProfileFileStore::writeString(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& value) {
    if (holding_) {
        held_.push_back({file, section, key, value});
        return;
    }
    try {
        const Held one{file, section, key, value};
        write(file, {&one});
    } catch (...) {
        // The program carries on; the value is lost.
        cache_.reset();
        tell(Problem::Write, file);
    }
}

void ProfileFileStore::holdWrites() {
    holding_ = true;
}

void ProfileFileStore::commitWrites(bool ending) {
    holding_ = false;
    ending_ = ending;
    std::vector<Held> held;
    held.swap(held_);
    // Each file once, with its writes in their order.
    std::vector<bool> done(held.size(), false);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (done[i]) continue;
        std::vector<const Held*> writes;
        for (std::size_t k = i; k < held.size(); ++k) {
            if (held[k].file != held[i].file) continue;
            writes.push_back(&held[k]);
            done[k] = true;
        }
        try {
            write(held[i].file, writes);
        } catch (...) {
            cache_.reset();
            tell(Problem::Write, held[i].file);
        }
    }
    ending_ = false;
}

}  // namespace kw
