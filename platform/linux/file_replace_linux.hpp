// Replacing a file on Linux so that it survives a power cut: the new content is synced before
// the rename, the folder after it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_replace.hpp"

namespace kw {

class LinuxFileReplace : public FileReplaceService {
public:
    bool writeFile(const std::filesystem::path& file, std::string_view data) override;
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override;

protected:
    // fsync, apart so that tests can see what is synced when. 0 or an errno value.
    virtual int sync(int fd);
};

}  // namespace kw
