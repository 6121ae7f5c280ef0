// Reading a file and writing it anew so that a crash or a power cut leaves either the old content
// or the new, and so that another account's links and files in a shared folder cannot turn the
// write against the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kw {

// The state of a file as one open of it found it: whether it is still the file that was read
// (identity, size, time of the last change), and what a replacement takes over.
struct FileState {
    std::uint64_t device = 0;  // with `file` the identity (device and inode, volume and file id)
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds, or whatever finest unit the system keeps
    std::uint32_t mode = 0;     // permission bits in the POSIX form; 0444 for read-only on Windows
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool operator==(const FileState&) const = default;
};

// What a name in a folder is, the name itself looked at (a link is not followed).
struct FileEntry {
    enum class Kind { Missing, File, Link, Other };
    Kind kind = Kind::Missing;
    // Owned by another account than the program's user and the system's (root). Whatever a
    // link of such an account points to is its choice, not the user's.
    bool foreign = false;
    // Owned by the system: root; on Windows the Administrators group or SYSTEM.
    bool system = false;
    FileState state;  // of a file
};

// The steps of reading and replacing a file. The standard library can neither refuse a link nor
// create a file exclusively nor sync, so each platform realises them with its own calls.
class FileReplaceService {
public:
    virtual ~FileReplaceService() = default;

    virtual FileEntry entry(const std::filesystem::path& path) = 0;

    enum class Read { Done, Missing, Failed, TooLarge };
    // The whole content of the regular file at `path`, not through a link at the name itself,
    // with its state as the open found it. TooLarge above `limit` bytes, nothing read then.
    virtual Read readFile(const std::filesystem::path& path, std::uintmax_t limit,
                          std::string& data, FileState& state) = 0;
    enum class Created { Done, Exists, Failed };
    // Creates `file` anew, never through a link and never over anything at the name
    // (POSIX: O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600; Windows: CREATE_NEW), writes `data` into it,
    // gives it the mode of `like` and, as far as the program may, its owner and group (through
    // the open file, so that nothing else at the name can get them), and brings it onto the disk
    // before it returns Done. Exists when the name is taken; after Failed nothing is left.
    virtual Created createFile(const std::filesystem::path& file, std::string_view data,
                               const FileState* like) = 0;
    // Puts `temp` in the place of `target` (a link at `target` is replaced, not followed) and
    // brings that change onto the disk (POSIX: rename, then fsync of the folder; Windows:
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH). False when nothing
    // was replaced.
    virtual bool replace(const std::filesystem::path& temp,
                         const std::filesystem::path& target) = 0;
};

}  // namespace kw
