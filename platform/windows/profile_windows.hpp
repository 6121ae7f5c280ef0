// The settings file on Windows: the project's own reader and writer (the same bytes as on every
// platform), with the replace made durable. The settings are written at the suspend handoff,
// right before the machine sleeps; a power loss there must not cost the user the file.
#pragma once

#include "main/settings/profile_file.hpp"

namespace kw {

class ProfileStoreWindows : public ProfileFileStore {
protected:
    // The new content reaches the disk (FlushFileBuffers) before it takes the file's place.
    bool writeTemp(const std::filesystem::path& temp, const std::string& data) override;
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the rename is on disk
    // when it returns.
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override;
};

}  // namespace kw
