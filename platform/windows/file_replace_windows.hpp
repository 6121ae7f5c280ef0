// Reading and replacing the settings file on Windows so that it survives a power cut. The
// settings are written at the suspend handoff, right before the machine sleeps; a power loss
// there must not cost the user the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_replace.hpp"

namespace kw {

class FileReplaceWindows : public FileReplaceService {
public:
    // Links (reparse points) are seen as links. Their owner is not asked: only an
    // administrator may make one by default.
    FileEntry entry(const std::filesystem::path& path) override;
    Read readFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override;
    // CREATE_NEW; the new content reaches the disk (FlushFileBuffers) before it returns. A
    // read-only `like` is never replaced (the store asks first), so there is no mode to give.
    Created createFile(const std::filesystem::path& file, std::string_view data,
                       const FileState* like) override;
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the rename is on disk
    // when it returns.
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override;
};

}  // namespace kw
