// Reading and replacing the settings file on Linux: links at the name are seen and refused where
// asked, the new file is made exclusively, owned as the old one, synced before the rename and
// the folder after it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_replace.hpp"

namespace kw {

class FileReplaceLinux : public FileReplaceService {
public:
    FileEntry entry(const std::filesystem::path& path) override;
    Read readFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override;
    Created createFile(const std::filesystem::path& file, std::string_view data,
                       const FileState* like) override;
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override;

protected:
    // fsync, apart so that tests can see what is synced when. 0 or an errno value.
    virtual int sync(int fd);
};

}  // namespace kw
