// The program's own reader and writer of profile files, on the standard library alone: every
// platform reads and writes the same bytes, whatever its own profile functions would do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "main/text/cp1252.hpp"
#include "platform/file_replace.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"

namespace kw {

// Writes and renames with the standard library alone: a crash cannot leave half a file, but
// after a power cut the new content or its name may not be on the disk yet.
FileReplaceService& PlainFileReplace();

// The file holds Windows-1252 text, or with ProfileText::Cp1252OrUtf8 also UTF-8 values. A write
// goes to "<file>.tmp" in the same folder, which then replaces the file, so an interrupted write
// never leaves half a file; `files` decides whether each step waits for the disk. A file that
// exists but cannot be read, or whose write permission has been taken away, is left alone.
// A file larger than kMaxProfileBytes is neither read nor replaced: no settings file grows so
// big, and reading it for every value would hold up the start.
class ProfileFileStore : public ProfileStore {
public:
    static constexpr std::uintmax_t kMaxProfileBytes = std::uintmax_t{1024} * 1024;

    explicit ProfileFileStore(ProfileText text = ProfileText::Cp1252,
                              FileReplaceService& files = PlainFileReplace())
        : text_(text), files_(files) {}

    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override;
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override;

    // From then on a file that cannot be read, is too large or cannot be written is reported,
    // each of the three once for the life of the store: the values are read and written one by
    // one, and one failure would otherwise be told forty times. A missing file is no failure.
    void reportTo(ReportService& report) { report_ = &report; }

private:
    enum class Problem { Read, TooLarge, Write };
    void tell(Problem problem, const std::string& file);
    void write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value);

    ProfileText text_;
    FileReplaceService& files_;
    ReportService* report_ = nullptr;
    bool told_[3] = {false, false, false};
};

}  // namespace kw
