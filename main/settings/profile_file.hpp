// The program's own reader and writer of profile files, on the standard library alone: every
// platform reads and writes the same bytes, whatever its own profile functions would do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/text/cp1252.hpp"
#include "platform/code_page.hpp"
#include "platform/file_replace.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"

namespace kw {

// Reads and writes with the standard library alone: a crash cannot leave half a file, but after
// a power cut the new content or its name may not be on the disk yet, and links and owners are
// not seen. For tests and for folders that nobody else can write.
FileReplaceService& PlainFileReplace();

// Gives `target` the content `data` through a new file of a name nobody else uses in the same
// folder, which then takes the place of `target` (a link at `target` is replaced, not followed),
// so that an interrupted write never leaves half a file and two writers each leave a whole one.
// `like`: the file being replaced, whose mode and owner the new one keeps. Nothing is left behind
// when it fails.
bool replaceFileContent(FileReplaceService& files, const std::filesystem::path& target,
                        std::string_view data, const FileState* like);

// The file's text is read and written by the rule of profile_text.hpp, with `legacy` as the code
// page of what is not UTF-8; a file with the UTF-8 mark keeps it and stays UTF-8, and a file
// that starts with a UTF-16 byte-order mark (either order) holds UTF-16 and is written back so.
// The file is read once and again only when it has changed on disk. A link at the name is
// followed only when it is the user's own or the system's: one of another account is neither
// read nor written. A file that exists but cannot be read, or whose write permission has been
// taken away, is left alone. Above kMaxProfileBytes a file is neither read nor replaced. The
// first write of a run removes the user's own temporary files that a killed earlier run left.
class ProfileFileStore : public ProfileStore {
public:
    // Far above any settings file, the program's own writes included; it bounds the memory a
    // file planted in a shared folder can take (its bytes and its lines together).
    static constexpr std::uintmax_t kMaxProfileBytes = std::uintmax_t{256} * 1024 * 1024;

    explicit ProfileFileStore(const LegacyCodePage& legacy = windows1252(),
                              FileReplaceService& files = PlainFileReplace());
    ~ProfileFileStore() override;

    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override;
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override;
    void holdWrites() override;
    void commitWrites(bool ending) override;

    // From then on a file that cannot be read, is too large, cannot be written or is another
    // account's link is reported, each once for the life of the store: the values are read and
    // written one by one, and one failure would otherwise be told forty times. A missing file is
    // no failure.
    void reportTo(ReportService& report) { report_ = &report; }

private:
    enum class Problem { None, Read, TooLarge, Write, ForeignLink };
    struct Loaded;
    struct Held {
        std::string file, section, key, value;
    };

    void tell(Problem problem, const std::string& file);
    Loaded* load(const std::string& file, Problem& problem);
    void set(Loaded& loaded, const std::string& section, const std::string& key,
             const std::string& value);
    void write(const std::string& file, const std::vector<const Held*>& writes);
    void sweep(const std::filesystem::path& target);

    const LegacyCodePage& legacy_;
    FileReplaceService& files_;
    ReportService* report_ = nullptr;
    bool told_[5] = {false, false, false, false, false};
    bool holding_ = false;
    bool ending_ = false;
    std::vector<Held> held_;
    std::unique_ptr<Loaded> cache_;
    std::filesystem::file_time_type started_;
    bool swept_ = false;
};

}  // namespace kw
