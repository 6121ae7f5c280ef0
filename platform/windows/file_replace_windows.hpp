// Replacing the settings file on Windows so that it survives a power cut. The settings are
// written at the suspend handoff, right before the machine sleeps; a power loss there must not
// cost the user the file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_replace.hpp"

namespace kw {

class FileReplaceWindows : public FileReplaceService {
public:
    // The new content reaches the disk (FlushFileBuffers) before it takes the file's place.
    bool writeFile(const std::filesystem::path& file, std::string_view data) override;
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the rename is on disk
    // when it returns.
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override;
};

}  // namespace kw
