// Runs the profile store's conformance cases against the Windows profile functions, the
// reference the program's own reader and writer are held to. Differences that are known and
// explained are listed below; anything else, or a listed difference that no longer shows, fails.
// The result goes to standard output and, since Wine's exit codes cannot be trusted, as a last
// line "profile reference: ok" or "profile reference: FAILED".
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "main/text/cp1252.hpp"
#include "tests/settings/profile_conformance.hpp"

namespace {

using kw::conformance::Mismatch;

// How Wine's profile functions differ from the own store, and why the own store stays as it is.
struct KnownDifference {
    const char* caseName;
    const char* what;
    const char* wine;  // what Wine gives, in the form `visible` shows
};

// Wine rewrites the whole file from what it parsed: every line end becomes CRLF and blank lines
// go. Windows changes the one line and keeps every other byte, as the own store does.
// A value's line breaks reach the file through Wine (the functions write the value as given),
// so the rest of a pasted name becomes lines of its own, here a [General] section with Port=0;
// the own store cuts the value at its first line break instead.
// Wine honours a leading UTF-8 byte-order mark as the own store does, reads a lone CR as a line
// end as the own store does, and reads and writes a UTF-16 file (either order) in UTF-16 with its
// mark as the own store does. A file of CR line ends comes back from Wine in CRLF, like every
// file it rewrites; the own store keeps the file's CR line ends, which read the same.
// A file of LF line ends comes back in CRLF as well; the own store writes its new lines in LF.
// Text: Wine (not Windows, which takes the mark for text of the first line) reads a file with the
// UTF-8 mark as UTF-8 and writes it back so, as the own store does. Without the mark the profile
// functions know only the ANSI code page: Notepad's UTF-8 reads as "KÃ¼che", a name written into
// such a file goes in the code page beside the UTF-8 ones, and a name the code page cannot hold
// becomes '?'. The own store reads a value whose bytes are UTF-8 as UTF-8, keeps a file of UTF-8
// alone in UTF-8, and keeps what the code page cannot hold as UTF-8: no name is lost.
// The read cases where Wine differs are corner cases of hand-edited files that no write of the
// program makes (a line without "=", a section line without "]", a line break inside a section
// or key name); the own store keeps its reading of them.
const KnownDifference kKnown[] = {
    {"line without equals sign", "value", ""},
    {"line without equals sign", "count", "0"},
    {"section line without bracket", "value", ""},
    {"section line without bracket", "count", "0"},
    {"arguments trimmed as a write does", "value", ""},
    {"arguments trimmed as a write does", "count", "0"},
    {"replace keeps other lines", "file",
     "; Kanalwerk settings, edited by hand\\r\\nOrphan=before any "
     "section\\r\\n[General]\\r\\n;Port="
     "comment, not a key\\r\\nPORT=3BC\\r\\nUnknown=\\xE4\\xF6\\xFC \\x81\\x9D "
     "kept\\r\\nPort=second, "
     "ignored\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n"},
    {"new key before blank lines", "file",
     "[Blinker_1]\\r\\nSpeed=1000\\r\\nChn_0=1\\r\\n[Blinker_2]\\r\\nSpeed=500\\r\\n"},
    {"new key after comment", "file", "[Captions]\\r\\n;Chn_0=old name\\r\\nChn_0=Neu\\r\\n"},
    {"new section without line end", "file",
     "[General]\\r\\nPort=378\\r\\n[Blinker_1]\\r\\nSpeed=1000\\r\\n"},
    {"line break in value", "file",
     "[Captions]\\r\\nChn_0=Zeile 1\\r\\n[General]\\r\\nPort=0\\r\\nChn_1=\\r\\n"},
    {"mark kept, key replaced", "file",
     "\\xEF\\xBB\\xBF[General]\\r\\nPort=278\\r\\n[Captions]\\r\\nChn_0=Licht\\r\\n"},
    {"mark kept, new key", "file",
     "\\xEF\\xBB\\xBF[General]\\r\\nPort=378\\r\\nDefault=5\\r\\n[Captions]\\r\\nChn_0="
     "Licht\\r\\n"},
    {"mark kept, new section", "file",
     "\\xEF\\xBB\\xBF[General]\\r\\nPort=378\\r\\n[Captions]\\r\\nChn_0=Licht\\r\\n[Icons]"
     "\\r\\nChn_0=\\r\\n"},
    {"CR lines, key replaced", "file",
     "[General]\\r\\nPort=3BC\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n"},
    {"CR lines, new key", "file",
     "[General]\\r\\nPort=278\\r\\nDefault=5\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n"},
    {"CR lines, new section", "file",
     "[General]\\r\\nPort=278\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n[Icons]\\r\\nChn_0=\\r\\n"},
    {"LF lines, key replaced", "file",
     "[General]\\r\\nPort=3BC\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n"},
    {"LF lines, new key", "file",
     "[General]\\r\\nPort=378\\r\\nDefault=5\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n"},
    {"LF lines, new section", "file",
     "[General]\\r\\nPort=378\\r\\n[Captions]\\r\\nChn_0=Lampe\\r\\n[Icons]\\r\\nChn_0=\\r\\n"},
    {"UTF-8 without the mark", "value", "K\\xC3\\x83\\xC2\\xBCche"},
    {"UTF-8 without the mark", "count", "6"},
    {"UTF-8 beyond Windows-1252", "value",
     "\\xC3\\x90\\xE2\\x80\\x93\\xC3\\x91\\xC6\\x92\\xC3\\x90\\xC2\\xBA"},
    {"UTF-8 beyond Windows-1252", "count", "6"},
    {"UTF-8 without the mark, name written", "file",
     "[Captions]\\r\\nChn_0=K\\xC3\\xBCche\\r\\nChn_1=B\\xFCro\\r\\n"},
    {"name beyond Windows-1252", "file", "[Captions]\\r\\nChn_0=???\\r\\nChn_1=\\r\\n"},
    {"name beyond Windows-1252", "read back", "???"},
};

// Realises the store on GetPrivateProfileStringA/WritePrivateProfileStringA, with the project's
// conversion between UTF-8 and the file's code page on top, as the program's store has.
class WindowsProfileStore : public kw::ProfileStore {
public:
    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override {
        std::vector<char> buffer(bufferSize + 1, '\0');
        const DWORD n = GetPrivateProfileStringA(kw::utf8ToCp1252(section).c_str(),
                                                 kw::utf8ToCp1252(key).c_str(), "", buffer.data(),
                                                 static_cast<DWORD>(bufferSize), file.c_str());
        out = kw::cp1252ToUtf8(std::string(buffer.data(), n));
        return n;
    }
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override {
        WritePrivateProfileStringA(kw::utf8ToCp1252(section).c_str(), kw::utf8ToCp1252(key).c_str(),
                                   kw::utf8ToCp1252(value).c_str(), file.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: profile_reference FIXTURE-FOLDER\n");
        return 2;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "kw-profile-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);

    WindowsProfileStore store;
    const std::vector<Mismatch> found = kw::conformance::run(store, folder, argv[1]);
    bool ok = true;
    std::vector<bool> seen(std::size(kKnown), false);
    for (const Mismatch& m : found) {
        std::size_t i = 0;
        while (i < std::size(kKnown) && (m.caseName != kKnown[i].caseName ||
                                         m.what != kKnown[i].what || m.actual != kKnown[i].wine)) {
            ++i;
        }
        const bool known = i < std::size(kKnown);
        if (known) seen[i] = true;
        ok = ok && known;
        std::printf("%s %s: %s\n  own:     \"%s\"\n  Windows: \"%s\"\n",
                    known ? "known difference" : "DIFFERENCE", m.caseName.c_str(), m.what.c_str(),
                    m.expected.c_str(), m.actual.c_str());
    }
    for (std::size_t i = 0; i < std::size(kKnown); ++i) {
        if (seen[i]) continue;
        ok = false;
        std::printf("listed difference no longer seen: %s: %s\n", kKnown[i].caseName,
                    kKnown[i].what);
    }
    std::printf("%zu read and %zu write cases, %zu differences\n",
                kw::conformance::readCases().size(), kw::conformance::writeCases().size(),
                found.size());
    std::printf("profile reference: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
