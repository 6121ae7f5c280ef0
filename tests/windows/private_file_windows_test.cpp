// The password file's rights as Windows keeps them: files made here with the security
// descriptor of each case, and the files named on the command line, which the case made on the
// host (their rights are what Wine makes of the Unix mode). Runs under Wine, whose exit code is
// not to be trusted: the verdict is the last line of the output ("passed" or "FAILED").
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/private_file_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace {

using Outcome = kw::PrivateFile::Outcome;

int failures = 0;

const char* nameOf(Outcome o) {
    switch (o) {
        case Outcome::Read:
            return "Read";
        case Outcome::Unreadable:
            return "Unreadable";
        case Outcome::OpenToOthers:
            return "OpenToOthers";
        case Outcome::NotAFile:
            return "NotAFile";
    }
    return "?";
}

void expect(const std::string& what, const kw::PrivateFile& got, Outcome want,
            const std::string& text = "") {
    const bool ok = got.outcome == want && (want != Outcome::Read || got.text == text);
    std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", what.c_str(), nameOf(got.outcome));
    if (!ok) ++failures;
}

std::wstring userSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]{};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::wstring sid = text ? text : L"";
    LocalFree(text);
    return sid;
}

// `sddl` with {U} standing for the user's SID.
std::wstring withUser(const std::wstring& sddl) {
    std::wstring text = sddl;
    const std::wstring user = userSid();
    for (std::size_t at = text.find(L"{U}"); at != std::wstring::npos; at = text.find(L"{U}"))
        text.replace(at, 3, user);
    return text;
}

PSECURITY_DESCRIPTOR descriptorOf(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            withUser(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        std::printf("FAIL the descriptor %ls\n", withUser(sddl).c_str());
        ++failures;
    }
    return descriptor;
}

// A new file with this content and the rights of `sddl`.
bool makeFile(const std::wstring& path, const std::wstring& sddl, const std::string& content) {
    PSECURITY_DESCRIPTOR descriptor = descriptorOf(sddl);
    if (descriptor == nullptr) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("FAIL making %ls (%lu)\n", path.c_str(), GetLastError());
        ++failures;
        return false;
    }
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return true;
}

struct DescriptorCase {
    const char* what;
    const wchar_t* sddl;
    bool private_;
};

// Owners and trustees: the user ({U}), SYSTEM (SY), Administrators (BA), Everyone (WD), the local
// Users (BU), Authenticated Users (AU), another account; full access (FA), reading (FR), writing
// (FW). Wine keeps a file's rights as its Unix mode only, so these are judged as descriptors.
const DescriptorCase kDescriptors[] = {
    {"the user alone", L"O:{U}D:P(A;;FA;;;{U})", true},
    {"the user, SYSTEM and Administrators", L"O:{U}D:P(A;;FA;;;{U})(A;;FA;;;SY)(A;;FA;;;BA)", true},
    {"the owner's rights", L"O:{U}D:P(A;;FA;;;{U})(A;;FA;;;OW)", true},
    {"Everyone may read", L"O:{U}D:P(A;;FA;;;{U})(A;;FR;;;WD)", false},
    {"the Users may read", L"O:{U}D:P(A;;FA;;;{U})(A;;FR;;;BU)", false},
    {"Authenticated Users may write only", L"O:{U}D:P(A;;FA;;;{U})(A;;FW;;;AU)", false},
    {"another account may read",
     L"O:{U}D:P(A;;FA;;;{U})(A;;FR;;;S-1-5-21-1004336348-1177238915-682003330-1001)", false},
    {"Everyone may see the rights and attributes only", L"O:{U}D:P(A;;FA;;;{U})(A;;0x120080;;;WD)",
     true},
    {"Everyone's entry only handed on to new files", L"O:{U}D:P(A;;FA;;;{U})(A;OICIIO;FA;;;WD)",
     true},
    {"the Users denied, the user allowed", L"O:{U}D:P(D;;FA;;;BU)(A;;FA;;;{U})", true},
    {"owned by the Administrators", L"O:BAD:P(A;;FA;;;{U})", false},
    {"owned by another account", L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;;FA;;;{U})",
     false},
    {"no owner", L"D:P(A;;FA;;;{U})", false},
};

}  // namespace

int main(int argc, char** argv) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"kw-private-file";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\passwort.txt";
    const std::string utf8 = kw::utf8FromWide(file);

    {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]{};
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
        CloseHandle(token);
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        for (const DescriptorCase& c : kDescriptors) {
            PSECURITY_DESCRIPTOR descriptor = descriptorOf(c.sddl);
            if (descriptor == nullptr) continue;
            const bool got = kw::privateToTheUser(descriptor, user);
            std::printf("%s %s: %s\n", got == c.private_ ? "ok  " : "FAIL", c.what,
                        got ? "private" : "open to others");
            if (got != c.private_) ++failures;
            LocalFree(descriptor);
        }
        // No DACL at all grants everyone everything (made by hand: Wine's SDDL reader makes an
        // empty one of "D:NO_ACCESS_CONTROL").
        SECURITY_DESCRIPTOR open{};
        InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&open, user, FALSE);
        SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
        const bool got = kw::privateToTheUser(&open, user);
        std::printf("%s no DACL: %s\n", got ? "FAIL" : "ok  ", got ? "private" : "open to others");
        if (got) ++failures;
    }

    // Files whose rights Wine can keep (as a Unix mode): the user's alone, and Everyone's too.
    if (makeFile(file, L"D:P(A;;FA;;;{U})", "geheim\r\n"))
        expect("a file of the user alone", kw::readPrivateFileWindows(utf8), Outcome::Read,
               "geheim\r\n");
    DeleteFileW(file.c_str());
    if (makeFile(file, L"D:P(A;;FA;;;{U})(A;;FR;;;WD)", "geheim\r\n"))
        expect("a file Everyone may read", kw::readPrivateFileWindows(utf8), Outcome::OpenToOthers);
    DeleteFileW(file.c_str());
    // A name of the user's own with a letter beyond the ANSI code page.
    const std::wstring snowman = folder + L"\\passwort \u2603.txt";
    if (makeFile(snowman, L"D:P(A;;FA;;;{U})", "schnee"))
        expect("a name with \u2603", kw::readPrivateFileWindows(kw::utf8FromWide(snowman)),
               Outcome::Read, "schnee");
    DeleteFileW(snowman.c_str());

    expect("no such file", kw::readPrivateFileWindows(utf8 + ".fehlt"), Outcome::Unreadable);
    expect("a folder", kw::readPrivateFileWindows(kw::utf8FromWide(folder)), Outcome::NotAFile);
    expect("the device NUL", kw::readPrivateFileWindows("NUL"), Outcome::NotAFile);
    const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\kw-private-file", PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    expect("a pipe", kw::readPrivateFileWindows("\\\\.\\pipe\\kw-private-file"), Outcome::NotAFile);
    CloseHandle(pipe);
    RemoveDirectoryW(folder.c_str());

    // The host's files: NAME=OUTCOME=PATH, with the content "host" when it is read.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto first = arg.find('=');
        const auto second = arg.find('=', first + 1);
        const std::string want = arg.substr(first + 1, second - first - 1);
        Outcome outcome = Outcome::Unreadable;
        for (Outcome o : {Outcome::Read, Outcome::OpenToOthers, Outcome::NotAFile})
            if (want == nameOf(o)) outcome = o;
        expect("host file " + arg.substr(0, first),
               kw::readPrivateFileWindows(arg.substr(second + 1)), outcome, "host");
    }

    std::printf("private file: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
