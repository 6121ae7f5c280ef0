// Writing a file anew so that a crash or a power cut leaves either the old content or the new.
#pragma once

#include <filesystem>
#include <string_view>

namespace kw {

// The two steps of a replacement that must reach the disk. The standard library can write and
// rename but not sync, so each platform realises them with its own calls.
class FileReplaceService {
public:
    virtual ~FileReplaceService() = default;
    // Writes `data` as the whole content of `file` and brings it onto the disk before it returns
    // true (POSIX: write, fsync, close; Windows: WriteFile, FlushFileBuffers, CloseHandle).
    virtual bool writeFile(const std::filesystem::path& file, std::string_view data) = 0;
    // Puts `temp` in the place of `target` and brings that change onto the disk (POSIX: rename,
    // then fsync of the folder; Windows: MoveFileEx with MOVEFILE_REPLACE_EXISTING and
    // MOVEFILE_WRITE_THROUGH). False when nothing was replaced.
    virtual bool replace(const std::filesystem::path& temp,
                         const std::filesystem::path& target) = 0;
};

}  // namespace kw
