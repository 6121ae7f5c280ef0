// Access to one value of a profile (INI) file. Strings are UTF-8; the store converts to and
// from the file's text (UTF-8, or the system's legacy code page), keeping what that code page
// cannot hold as UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace kw {

class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    // Copies the value of section/key into `out`, at most `bufferSize - 1` characters, and
    // returns how many were copied. 0 for a missing file, section or key, an empty value and a
    // value of blanks only.
    virtual std::size_t readString(const std::string& file, const std::string& section,
                                   const std::string& key, std::size_t bufferSize,
                                   std::string& out) = 0;
    // Creates file, section and key as needed. A failed write is lost without notice.
    virtual void writeString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
    // The writes from here to commitWrites may reach the file together, as one replacement with
    // the bytes that the writes one by one would leave; a read in between need not see them.
    // Many values written at once then cost one write of the file, not one each.
    virtual void holdWrites() {}
    // `ending`: the program ends right after, so a failure reported says that nothing is kept.
    virtual void commitWrites(bool ending) { (void)ending; }
};

}  // namespace kw
