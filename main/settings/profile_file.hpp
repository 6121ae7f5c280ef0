// The program's own reader and writer of profile files, on the standard library alone: every
// platform reads and writes the same bytes, whatever its own profile functions would do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "main/text/cp1252.hpp"
#include "platform/file_replace.hpp"
#include "platform/profile.hpp"

namespace kw {

// Writes and renames with the standard library alone: a crash cannot leave half a file, but
// after a power cut the new content or its name may not be on the disk yet.
FileReplaceService& PlainFileReplace();

// The file holds Windows-1252 text, or with ProfileText::Cp1252OrUtf8 also UTF-8 values. A write
// goes to "<file>.tmp" in the same folder, which then replaces the file, so an interrupted write
// never leaves half a file; `files` decides whether each step waits for the disk. A file that
// exists but cannot be read, or whose write permission has been taken away, is left alone.
class ProfileFileStore : public ProfileStore {
public:
    explicit ProfileFileStore(ProfileText text = ProfileText::Cp1252,
                              FileReplaceService& files = PlainFileReplace())
        : text_(text), files_(files) {}

    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override;
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override;

private:
    ProfileText text_;
    FileReplaceService& files_;
};

}  // namespace kw
