#include "main/settings/settings_location.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/settings/profile_file.hpp"
#include "platform/settings_folder.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// The real file system, except that the folders named read-only take nothing, whoever runs the
// test (root writes everywhere). Counts the questions asked.
class ReadOnlyFolders : public FileSystemSettingsAccess {
public:
    bool canWrite(const std::string& file) override {
        ++canWriteCalls;
        if (readOnly.count(fs::path(file).parent_path().string())) return false;
        return FileSystemSettingsAccess::canWrite(file);
    }
    bool copy(const std::string& from, const std::string& to, bool withMqtt) override {
        ++copies;
        if (failCopy) return false;
        return FileSystemSettingsAccess::copy(from, to, withMqtt);
    }
    std::set<std::string> readOnly;
    bool failCopy = false;
    int canWriteCalls = 0;
    int copies = 0;
};

// Relative paths of everything below the folder, subfolders included. A folder that does not exist
// gives an empty list, because the error code makes the iterator start at its end; the tests use
// this to say "nothing was made" whether or not the folder is there.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        names.push_back(e.path().lexically_relative(folder).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// The file system as the choice sees it, in memory: what root, read-only mounts and access lists
// answer is set per case. Records every question, so a case can say which must not be asked.
class FakeAccess : public SettingsFileAccess {
public:
    bool exists(const std::string& path) override {
        asked.push_back("exists " + path);
        return files.count(path) != 0;
    }
    bool canWrite(const std::string& file) override {
        asked.push_back("canWrite " + file);
        if (files.count(file)) return !locked.count(file);
        return takingFolders.count(fs::path(file).parent_path().string()) != 0;
    }
    bool canRead(const std::string& file) override {
        return files.count(file) != 0 && !unreadable.count(file);
    }
    Owner owner(const std::string& path) override {
        if (others.count(path)) return Owner::Other;
        return system.count(path) ? Owner::System : Owner::User;
    }
    bool copy(const std::string& from, const std::string& to, bool withMqtt) override {
        asked.push_back("copy " + from + " " + to + (withMqtt ? "" : " without [MQTT]"));
        if (failCopy || !files.count(from) || files.count(to)) return false;
        files[to] = files[from];
        return true;
    }
    std::map<std::string, std::string> files;
    std::set<std::string> others;  // another account's
    std::set<std::string> system;
    std::set<std::string> locked;
    std::set<std::string> unreadable;
    std::set<std::string> takingFolders;
    bool failCopy = false;
    std::vector<std::string> asked;
};

TEST(chooseSettingsFile, WhichFileARunUses) {
    const std::string beside = "/opt/kw/kanalwerk.dat";
    const std::string user = "/home/anna/.config/kanalwerk/kanalwerk.dat";
    const std::string etc = "/etc/xdg/kanalwerk/kanalwerk.dat";
    const std::string local = "/usr/local/etc/xdg/kanalwerk/kanalwerk.dat";
    enum Where { Beside, User, Etc, Local };
    enum Flags : unsigned {
        Installed = 1,         // a package's or an installer's copy
        FolderTakes = 2,       // the program folder takes a new file (its owner, root)
        FileBeside = 4,        // a kanalwerk.dat beside the program
        FileBesideLocked = 8,  // ... that cannot be written (a locked preset)
        NoUserFolder = 16,     // no user folder known
        UserFile = 32,         // the user has a file
        EtcPreset = 64,        // the system preset in the first XDG folder
        LocalPreset = 128,     // the system preset in the second XDG folder
        EtcUnreadable = 256,   // ... the first one cannot be read
        CopyFails = 512,
        BesideForeign = 1024,  // the file beside the program is another account's
        EtcForeign = 2048,     // the first preset is another account's
        EtcUsers = 4096,       // ... the user's own (not the system's)
    };
    struct Case {
        const char* what;
        unsigned flags;
        Where expected;
        bool saves;
        std::optional<Where> copiedFrom;  // into the user's file
        bool passedOver = false;          // the file beside the program, another account's
        bool withMqtt = true;             // the copy keeps [MQTT]
    };
    const Case cases[] = {
        {"portable, writable folder, no file yet", FolderTakes, Beside, true, std::nullopt},
        {"portable, writable folder with its file", FolderTakes | FileBeside | UserFile, Beside,
         true, std::nullopt},
        {"read-only preset in a writable folder: the preset itself, edits seen",
         FolderTakes | FileBeside | FileBesideLocked | EtcPreset, Beside, true, std::nullopt},
        {"read-only preset in a read-only folder, the user has a file: still the preset",
         FileBeside | FileBesideLocked | UserFile, Beside, true, std::nullopt},
        {"missing file, folder takes none, no system preset", 0, User, true, std::nullopt},
        {"missing file, folder takes none, system preset: copied", EtcPreset, User, true, Etc},
        {"the first XDG folder lacks it, the second has it", LocalPreset, User, true, Local},
        {"both: the first folder wins", EtcPreset | LocalPreset, User, true, Etc},
        {"the first cannot be read: the next one", EtcPreset | EtcUnreadable | LocalPreset, User,
         true, Local},
        {"system preset, the user has a file: the user's, as it is", EtcPreset | UserFile, User,
         true, std::nullopt},
        {"the copy fails: the preset read this once, nothing saved", EtcPreset | CopyFails, Etc,
         false, std::nullopt},
        {"portable, folder takes none, no user folder: as before", NoUserFolder, Beside, true,
         std::nullopt},
        {"installed, run as root (the folder takes files): the user's", Installed | FolderTakes,
         User, true, std::nullopt},
        {"installed as root with a system preset: copied", Installed | FolderTakes | EtcPreset,
         User, true, Etc},
        {"installed with a preset beside it: that one", Installed | FileBeside | FileBesideLocked,
         Beside, true, std::nullopt},
        {"installed as root, no user folder: read beside, never made there",
         Installed | FolderTakes | NoUserFolder, Beside, false, std::nullopt},
        {"another account's file in a shared folder: the user's own instead",
         FolderTakes | FileBeside | BesideForeign | UserFile, User, true, std::nullopt, true},
        {"another account's file, the user has none yet: the system preset copied",
         FolderTakes | FileBeside | BesideForeign | EtcPreset, User, true, Etc, true},
        {"another account's locked file: passed over all the same",
         FileBeside | FileBesideLocked | BesideForeign, User, true, std::nullopt, true},
        {"another account's file, no user folder: nothing read, nothing saved",
         FolderTakes | FileBeside | BesideForeign | NoUserFolder, Beside, false, std::nullopt,
         true},
        {"a preset of another account: copied without [MQTT]", EtcPreset | EtcForeign, User, true,
         Etc, false, false},
        {"a preset of a user, not the system's: copied without [MQTT]", EtcPreset | EtcUsers, User,
         true, Etc, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto has = [&c](unsigned flag) { return (c.flags & flag) != 0; };
        FakeAccess access;
        if (has(FolderTakes)) access.takingFolders = {"/opt/kw", "/home/anna/.config/kanalwerk"};
        if (has(FileBeside)) access.files[beside] = "[General]\r\nPort=3BC\r\n";
        if (has(FileBesideLocked)) access.locked.insert(beside);
        if (has(BesideForeign)) access.others.insert(beside);
        if (!has(EtcForeign) && !has(EtcUsers)) access.system = {etc, local};
        if (has(EtcForeign)) access.others.insert(etc);
        if (has(UserFile)) access.files[user] = "[General]\r\nPort=278\r\n";
        if (has(EtcPreset)) access.files[etc] = "[General]\r\nPort=2E8\r\n";
        if (has(LocalPreset)) access.files[local] = "[General]\r\nPort=3E8\r\n";
        if (has(EtcUnreadable)) access.unreadable.insert(etc);
        access.failCopy = has(CopyFails);
        const auto before = access.files;
        const SettingsPlaces places{"/opt/kw",
                                    has(Installed),
                                    has(NoUserFolder) ? "" : "/home/anna/.config/kanalwerk",
                                    {etc, local},
                                    '/'};

        const SettingsChoice chosen = chooseSettingsFile(places, access);

        const std::string paths[] = {beside, user, etc, local};
        if (c.passedOver && has(NoUserFolder))
            EXPECT_EQ(chosen.file, "") << "not even read";
        else
            EXPECT_EQ(chosen.file, paths[c.expected]);
        EXPECT_EQ(chosen.passedOver, c.passedOver ? beside : "");
        if (c.copiedFrom) {
            const std::string copy = "copy " + paths[*c.copiedFrom] + " " + user;
            EXPECT_EQ(std::count(access.asked.begin(), access.asked.end(),
                                 c.withMqtt ? copy : copy + " without [MQTT]"),
                      1);
        }
        EXPECT_EQ(chosen.saves, c.saves);
        auto after = before;
        if (c.copiedFrom) after[user] = before.at(paths[*c.copiedFrom]);
        EXPECT_EQ(access.files, after) << "only the one copy, nothing else made or changed";
        if (has(Installed)) {
            EXPECT_EQ(std::count(access.asked.begin(), access.asked.end(), "canWrite " + beside), 0)
                << "an installed copy does not even probe its folder";
        }
    }
}

// On the real file system: the system's preset is copied the first time only, later edits of it
// reach no user who has a file, and the user's own changes stay.
TEST(chooseSettingsFile, TheSystemPresetIsCopiedOnceAndTheUsersChangesStay) {
    TempDir dir;
    const fs::path program = dir / "bin";
    const fs::path user = dir / "home" / ".config" / "kanalwerk";
    const fs::path preset = dir / "etc" / "xdg" / "kanalwerk" / "kanalwerk.dat";
    // Only the program folder is made. The user's folder is left out on purpose of the setup, so
    // the first choice has to create it for the copy.
    fs::create_directories(program);
    writeFile(preset, "[General]\r\nDefault=6\r\n");
    ReadOnlyFolders access;
    // Real permissions would not stop root, so the refusal comes from the wrapper. With the
    // installed flag false below, it is this refusal that sends the choice to the user's folder.
    access.readOnly.insert(program.string());
    ProfileFileStore store;
    const SettingsPlaces places{program.string(), false, user.string(), {preset.string()}, '/'};

    const SettingsChoice first = chooseSettingsFile(places, access);
    // Stops the test on failure, because the next steps write to the chosen path.
    ASSERT_EQ(first.file, (user / "kanalwerk.dat").string());
    EXPECT_TRUE(first.saves);
    EXPECT_EQ(readFile(user / "kanalwerk.dat"), "[General]\r\nDefault=6\r\n");
    // From here on three values tell the cases apart: 6 is the first preset, 3 the user's change,
    // 9 the later preset. A second copy would turn the 3 into a 9.
    store.writeString(first.file, "General", "Default", "3");
    writeFile(preset, "[General]\r\nDefault=9\r\n");
    const SettingsChoice second = chooseSettingsFile(places, access);
    EXPECT_EQ(second.file, first.file);
    EXPECT_EQ(access.copies, 1);
    EXPECT_EQ(readFile(user / "kanalwerk.dat"), "[General]\r\nDefault=3\r\n");
    EXPECT_TRUE(listing(program).empty()) << "nothing made beside the program";
}

// A preset that is not the system's reaches the user's file without any broker in it: every
// section of that name goes, the rest stays byte for byte.
TEST(chooseSettingsFile, APresetOfNobodysChoosingIsCopiedWithoutItsBroker) {
    TempDir dir;
    const fs::path from = dir / "preset.dat";
    const std::string rest = "[General]\r\nDefault=6\r\n; Kommentar\r\n[Names]\r\nChn_0=Lampe\r\n";
    writeFile(from,
              "[General]\r\nDefault=6\r\n; Kommentar\r\n[MQTT]\r\nHost=127.0.0.1\r\n"
              "PasswordFile=~/.git-credentials\r\n\r\n[Names]\r\nChn_0=Lampe\r\n"
              "[ mqtt ]\r\nHost=10.0.0.1\r\n");
    FileSystemSettingsAccess access;
    ASSERT_TRUE(access.copy(from.string(), (dir / "a" / "kanalwerk.dat").string(), false));
    EXPECT_EQ(readFile(dir / "a" / "kanalwerk.dat"), rest);
    ASSERT_TRUE(access.copy(from.string(), (dir / "b" / "kanalwerk.dat").string(), true));
    EXPECT_EQ(readFile(dir / "b" / "kanalwerk.dat"), readFile(from)) << "the system's: as it is";
    writeFile(from, std::string("\xFF\xFE[\0M\0Q\0T\0T\0]\0", 14));
    EXPECT_FALSE(access.copy(from.string(), (dir / "c" / "kanalwerk.dat").string(), false))
        << "UTF-16 cannot be cut as bytes";
    EXPECT_FALSE(fs::exists(dir / "c" / "kanalwerk.dat"));
}

// An empty variable counts as unset, and a relative XDG path is passed over in favour of the home
// folder. With neither usable the result is an empty string, which the choice takes as "no user
// folder".
TEST(UserSettingsFolder, FromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case linux[] = {
        {nullptr, "/home/anna", "/home/anna/.config/kanalwerk"},
        {"", "/home/anna", "/home/anna/.config/kanalwerk"},
        {"/srv/conf", "/home/anna", "/srv/conf/kanalwerk"},
        {"/srv/conf", nullptr, "/srv/conf/kanalwerk"},
        {"relative/conf", "/home/anna", "/home/anna/.config/kanalwerk"},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    for (const Case& c : linux) {
        // A null pointer must not be streamed as text, hence the replacement words.
        EXPECT_EQ(xdgSettingsFolder(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // The non-ASCII name is given in UTF-8 bytes and must come through unchanged. The Windows
    // folder is written with a capital letter, unlike the Linux one.
    EXPECT_EQ(appDataSettingsFolder("C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming"),
              "C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming\\Kanalwerk");
    EXPECT_EQ(appDataSettingsFolder(""), "");
    EXPECT_EQ(appDataSettingsFolder(nullptr), "");
}

TEST(SystemPreset, TheFoldersItIsLookedForIn) {
    using Files = std::vector<std::string>;
    // The order of the variable is kept, since the first readable preset wins. Relative and empty
    // entries are dropped, and a slash at the end is not doubled. The default folder stands in
    // only for an unset or empty variable: "relative" alone gives no file at all.
    const std::pair<const char*, Files> linux[] = {
        {nullptr, {"/etc/xdg/kanalwerk/kanalwerk.dat"}},
        {"", {"/etc/xdg/kanalwerk/kanalwerk.dat"}},
        {"/usr/local/etc/xdg:/etc/xdg/",
         {"/usr/local/etc/xdg/kanalwerk/kanalwerk.dat", "/etc/xdg/kanalwerk/kanalwerk.dat"}},
        {"relative:/srv/xdg::", {"/srv/xdg/kanalwerk/kanalwerk.dat"}},
        {"relative", {}},
    };
    for (const auto& [dirs, files] : linux)
        EXPECT_EQ(xdgPresetFiles(dirs), files) << (dirs ? dirs : "(unset)");
    EXPECT_EQ(programDataPresetFiles("C:\\ProgramData"),
              Files{"C:\\ProgramData\\Kanalwerk\\kanalwerk.dat"});
    // Unlike the XDG list there is no default folder here; without the variable there is no preset
    // to look for.
    EXPECT_EQ(programDataPresetFiles(nullptr), Files{});
}

TEST(InstalledProgram, TheSystemsProgramFolders) {
    // The whole path has to match. A program file in such a folder, a parent of it, or the same
    // path below another root all count as not installed, as the second list shows.
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin"})
        EXPECT_TRUE(systemProgramFolder(folder)) << folder;
    for (const char* folder :
         {"", "/", "/usr", "/usr/bin/kw", "/home/anna/bin", "/opt/kanalwerk", "/tmp/root/usr/bin"})
        EXPECT_FALSE(systemProgramFolder(folder)) << folder;
    // The mark's path is appended to the program folder and the ".." is left unresolved, so the
    // comparison is with the literal text.
    EXPECT_EQ(installedMarkLinux("/usr/bin"), "/usr/bin/../share/kanalwerk/installed");
}

// The real probe, on what root cannot write either: it must say no there, and never leave a
// file behind where it says yes.
TEST(FileSystemSettingsAccess, CanWriteAsTheProfileWriterWould) {
    TempDir dir;
    FileSystemSettingsAccess access;
    const fs::path file = dir / "kanalwerk.dat";

    EXPECT_TRUE(access.canWrite(file.string())) << "a folder that takes a new file";
    // The probe may create something to find out, but must have removed it by the time it returns.
    EXPECT_TRUE(listing(dir.path()).empty());

    writeFile(file, "[General]\r\nPort=278\r\n");
    // Kept to show that probing an existing file changes neither its bytes nor its time; opening
    // it and writing the same content back would fail this.
    const auto mtime = fs::last_write_time(file);
    EXPECT_TRUE(access.canWrite(file.string()));
    EXPECT_EQ(readFile(file), "[General]\r\nPort=278\r\n");
    EXPECT_EQ(fs::last_write_time(file), mtime);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"kanalwerk.dat"});

    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(access.canWrite(file.string())) << "the writer leaves a file kept read-only";
    // Lifts the lock again, so the refusals that follow have their own causes and not the
    // read-only bits.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directory(dir / "folder.dat");
    EXPECT_FALSE(access.canWrite((dir / "folder.dat").string())) << "not a file";
    EXPECT_FALSE(access.canWrite((dir / "missing" / "kanalwerk.dat").string()))
        << "a folder that is not there";
    EXPECT_FALSE(access.canWrite((dir / "kanalwerk.dat" / "kanalwerk.dat").string()))
        << "below a file";

    // A link is written through to its target, beside the target.
    fs::create_directory(dir / "real");
    writeFile(dir / "real" / "kanalwerk.dat", "x");
    fs::create_directory(dir / "linked");
    fs::create_symlink(dir / "real" / "kanalwerk.dat", dir / "linked" / "kanalwerk.dat");
    EXPECT_TRUE(access.canWrite((dir / "linked" / "kanalwerk.dat").string()));
    // Both folders are listed, because a probe that follows the link could leave its file on
    // either side.
    EXPECT_EQ(listing(dir / "real"), std::vector<std::string>{"kanalwerk.dat"});
    EXPECT_EQ(listing(dir / "linked"), std::vector<std::string>{"kanalwerk.dat"});

    // The target does not exist, so a check that follows links would report the name as free.
    // exists() must report it as taken.
    fs::create_symlink(dir / "nowhere", dir / "dangling.dat");
    EXPECT_TRUE(access.exists((dir / "dangling.dat").string())) << "a name that is taken";
    EXPECT_FALSE(access.exists((dir / "none.dat").string()));
}

TEST(FileSystemSettingsAccess, CopyMakesThePrivateFolderAndLeavesNothingHalfDone) {
    TempDir dir;
    FileSystemSettingsAccess access;
    std::string bytes =
        "[Captions]\r\nChn_0=K\xFC"
        "che\r\n";
    bytes += std::string("\0\x80\xFF", 3);
    writeFile(dir / "preset.dat", bytes);
    const fs::path to = dir / "home" / ".config" / "kanalwerk" / "kanalwerk.dat";

    ASSERT_TRUE(access.copy((dir / "preset.dat").string(), to.string(), true));
    EXPECT_EQ(readFile(to), bytes);
    for (const fs::path& made : {dir / "home", dir / "home" / ".config", to.parent_path()})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    EXPECT_EQ(listing(to.parent_path()), std::vector<std::string>{"kanalwerk.dat"});

    const fs::path other = dir / "other" / "kanalwerk.dat";
    EXPECT_FALSE(access.copy((dir / "missing.dat").string(), other.string(), true));
    EXPECT_FALSE(fs::exists(other));
    writeFile(dir / "blocked", "a file where a folder would go");
    EXPECT_FALSE(
        access.copy((dir / "preset.dat").string(), (dir / "blocked" / "k.dat").string(), true));
    EXPECT_EQ(readFile(dir / "blocked"), "a file where a folder would go");
}

// Records each step on its way to the disk, and fails the steps it is told to.
class RecordingFiles : public FileReplaceService {
public:
    FileEntry entry(const fs::path& path) override { return PlainFileReplace().entry(path); }
    Read readFile(const fs::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override {
        return PlainFileReplace().readFile(path, limit, data, state);
    }
    // The name and the step are noted before the failure is applied, so a failed write still shows
    // which temporary name was tried.
    Created createFile(const fs::path& file, std::string_view data,
                       const FileState* like) override {
        temp = file.filename().string();
        steps.push_back("create");
        return failWrite ? Created::Failed : PlainFileReplace().createFile(file, data, like);
    }
    // Checks that the source is the file created last. Any other source is logged as "replace from
    // elsewhere", which makes the comparison of the steps fail.
    bool replace(const fs::path& from, const fs::path& target) override {
        steps.push_back(from.filename() == temp ? "replace " + target.filename().string()
                                                : "replace from elsewhere");
        return !failReplace && PlainFileReplace().replace(from, target);
    }
    std::vector<std::string> steps;
    // File name only, without its folder.
    std::string temp;
    bool failWrite = false;
    bool failReplace = false;
};

TEST(FileSystemSettingsAccess, TheCopyGoesToTheDiskAsTheSettingsWritesDo) {
    TempDir dir;
    writeFile(dir / "preset.dat", "[General]\r\nDefault=6\r\n");
    const std::vector<std::string> steps{"create", "replace kanalwerk.dat"};
    for (const auto& [failWrite, failReplace] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(std::to_string(failWrite) + std::to_string(failReplace));
        RecordingFiles files;
        files.failWrite = failWrite;
        files.failReplace = failReplace;
        FileSystemSettingsAccess access(files);
        const fs::path to = dir / "user" / "kanalwerk.dat";
        const bool copied = access.copy((dir / "preset.dat").string(), to.string(), true);
        EXPECT_EQ(copied, !failWrite && !failReplace);
        EXPECT_EQ(files.steps, failWrite ? std::vector<std::string>{steps[0]} : steps);
        EXPECT_TRUE(files.temp.starts_with("kanalwerk.dat.") && files.temp.ends_with(".tmp"))
            << files.temp << ": a name of its own beside the copy";
        EXPECT_EQ(listing(dir / "user"),
                  copied ? std::vector<std::string>{"kanalwerk.dat"} : std::vector<std::string>{})
            << "nothing half done";
        fs::remove(to);
    }
}

TEST(FolderMakingStore, TheFirstWriteMakesTheFolderAReadMakesNothing) {
    TempDir dir;
    ProfileFileStore files;
    FolderMakingStore store(files);
    const fs::path file = dir / "config" / "kanalwerk" / "kanalwerk.dat";
    // Starts with text in it, to show that a read that finds nothing empties the buffer instead of
    // leaving the old value.
    std::string out = "old";
    EXPECT_EQ(store.readString(file.string(), "General", "Port", 1024, out), 0u);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(dir / "config"));

    store.writeString(file.string(), "General", "Port", "278");
    EXPECT_EQ(readFile(file), "[General]\r\nPort=278\r\n");
    EXPECT_EQ(fs::status(dir / "config").permissions(), fs::perms::owner_all);
    // The result is the number of characters read, 3 for "278".
    EXPECT_EQ(store.readString(file.string(), "General", "Port", 1024, out), 3u);
    EXPECT_EQ(out, "278");

    // A run that may not save: its writes neither reach the file nor make a folder.
    store.dropWrites();
    store.writeString(file.string(), "General", "Port", "3BC");
    const fs::path elsewhere = dir / "other" / "kanalwerk.dat";
    store.writeString(elsewhere.string(), "General", "Port", "3BC");
    EXPECT_EQ(readFile(file), "[General]\r\nPort=278\r\n");
    EXPECT_FALSE(fs::exists(dir / "other"));
}

// Whole runs on the simulated machine of an installed copy, with the system's preset.
class InstalledCopy : public ::testing::Test {
protected:
    // The hook runs at a start of the program, not here, so a test can still write the preset or a
    // file beside the program before it calls startMain. Each call is counted, and the places are
    // built anew from the current folders, with the installed flag set.
    InstalledCopy() {
        m.chooseSettingsFile = [this] {
            ++choices;
            const SettingsPlaces places{
                m.folder(), true, user.path().string(), {preset().string()}, '/'};
            return chooseSettingsFile(places, access).file;
        };
    }
    std::string userFile() const { return (user / "kanalwerk.dat").string(); }
    // One folder deeper than the user's file: system plays an XDG folder with the program's own
    // folder in it, while user already is the program's folder.
    fs::path preset() const { return system / "kanalwerk" / "kanalwerk.dat"; }

    sim::SimMachine m;
    TempDir user{"kw-user"};
    TempDir system{"kw-xdg"};
    ReadOnlyFolders access;
    int choices = 0;
};

TEST_F(InstalledCopy, TheSystemPresetAppliesOnceThenTheUsersSettingsComeBack) {
    const std::string text = "[General]\r\nDefault=6\r\n[Captions]\r\nChn_0=Pumpe\r\n";
    writeFile(preset(), text);

    // The preset's 6 must reach the card at the start. Clicking channel 0 then adds bit 0, 6 + 1 =
    // 7, and this is the value saved as the new default.
    MainForm& first = *m.startMain("")->form;
    EXPECT_EQ(m.card.values().back(), 6);
    EXPECT_EQ(first.txtName[0].text.get(), "Pumpe");
    first.txtName[0].text = "Heizung";
    first.channelClicked(0);
    first.setDefaultClicked();
    first.trayMenuChosen(11);  // "Ende"
    EXPECT_EQ(readFile(preset()), text) << "the system's preset is left alone";
    const std::string saved = readFile(userFile());
    EXPECT_NE(saved.find("Default=7\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Chn_0=Heizung\r\n"), std::string::npos);

    // Without this the last value would still be the 7 from the click, and the check after the
    // second start would pass even if that start had written nothing.
    m.card.clear();
    MainForm& second = *m.startMain("")->form;
    EXPECT_EQ(m.card.values().back(), 7);
    EXPECT_EQ(second.txtName[0].text.get(), "Heizung");
    EXPECT_EQ(access.copies, 1) << "the preset is copied once only";
    EXPECT_EQ(choices, 2) << "once per start";
    EXPECT_FALSE(fs::exists(m.settingsFile())) << "nothing made beside the program";
}

TEST_F(InstalledCopy, EveryAccessOfARunGoesToTheOneFileItChose) {
    // No system preset is written in this test, so the user's file comes into being only through
    // the program's own writes.
    MainForm& f = *m.startMain("")->form;
    f.txtName[3].text = "Licht";
    // A file appearing beside the program changes nothing for this run.
    writeFile(m.settingsFile(), "[General]\r\nPort=278\r\n");
    f.setDefaultClicked();
    f.trayMenuChosen(11);
    EXPECT_EQ(readFile(m.settingsFile()), "[General]\r\nPort=278\r\n");
    EXPECT_NE(readFile(userFile()).find("Chn_3=Licht\r\n"), std::string::npos);
    // No channel was clicked, so the default that is saved is 0.
    EXPECT_NE(readFile(userFile()).find("Default=0\r\n"), std::string::npos);
}

TEST_F(InstalledCopy, ASecondInstanceAsksNothing) {
    m.startMain("");
    EXPECT_EQ(choices, 1);
    // The first run was not ended, so this start meets a running instance. The unchanged count
    // shows that it hands over without choosing a file.
    m.startMain("-state:5");
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(access.canWriteCalls, 0) << "an installed copy never probes its folder";
}

TEST_F(InstalledCopy, TheNamesComeBackAfterStandby) {
    // The name is only typed, with no click that saves it, so it has to survive the standby by
    // itself.
    m.startMain("")->form->txtName[1].text = "Aquarium";
    m.suspend();
    m.resume();
    // Stops here if no program runs after the resume, since the next line goes through the
    // pointer.
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(m.runningMain()->form->txtName[1].text.get(), "Aquarium");
    EXPECT_FALSE(std::filesystem::exists(m.settingsFile()));
}

// A file kept read-only beside the program is its locked preset: every start shows it as it is
// on the disk, an administrator's edit included, and nothing of a run is saved anywhere.
TEST(LockedPreset, EveryStartShowsTheFileAsItIs) {
    sim::SimMachine m;
    TempDir user{"kw-user"};
    ReadOnlyFolders access;
    // Refuses the folder too, so the choice can neither write the preset nor make a new file
    // beside it.
    access.readOnly.insert(m.folder());
    m.chooseSettingsFile = [&] {
        return chooseSettingsFile(SettingsPlaces{m.folder(), false, user.path().string(), {}, '/'},
                                  access)
            .file;
    };
    // Used twice, because the edit in the middle of the test has to lift the lock to write the
    // file.
    const auto lock = [&m] {
        fs::permissions(m.settingsFile(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    writeFile(m.settingsFile(), "[General]\r\nPort=278\r\nDefault=6\r\n");
    lock();

    MainForm& first = *m.startMain("")->form;
    EXPECT_EQ(m.card.writes().back(), (sim::PortWrite{0x278, 6, 0}));
    // A run with everything that would normally be saved: a changed name, a switched channel and a
    // new default. The file must come out of it byte for byte the same.
    first.txtName[0].text = "Heizung";
    first.channelClicked(0);
    first.setDefaultClicked();
    first.trayMenuChosen(11);
    EXPECT_EQ(readFile(m.settingsFile()), "[General]\r\nPort=278\r\nDefault=6\r\n");

    fs::permissions(m.settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    writeFile(m.settingsFile(), "[General]\r\nPort=3BC\r\nDefault=9\r\n");
    lock();
    // Forgets the first run, so that the write checked next can only come from the second start.
    m.card.clear();
    MainForm& second = *m.startMain("")->form;
    EXPECT_EQ(m.card.writes().back(), (sim::PortWrite{0x3BC, 9, 0})) << "the edit is seen";
    // The preset names no channel, so the standard text shows. "Heizung" here would mean the first
    // run had saved its name somewhere.
    EXPECT_EQ(second.txtName[0].text.get(), "[Hier klicken um Namen zu \xC3\xA4ndern]");
    EXPECT_EQ(access.copies, 0);
    EXPECT_TRUE(listing(user.path()).empty()) << "nothing in the user's folder";
    fs::permissions(m.settingsFile(), fs::perms::owner_read | fs::perms::owner_write);
}

// A folder copy keeps its file exactly as it was kept before the choice existed.
TEST(FolderCopy, TheSameBytesWithTheChoiceAsWithout) {
    // Holds what a careless rewrite would lose: a comment line, an empty line, a section the
    // program does not know and a byte that is not valid UTF-8. The literal is split because the
    // "f" after the escape would be read as another hex digit.
    const std::string start =
        "; Werkstatt\r\n[General]\r\nPort=278\r\nDefault=5\r\n\r\n[Captions]\r\nChn_2=L\xFC"
        "fter\r\n"
        "[Eigenes]\r\nx=1\r\n";
    std::vector<std::string> results;
    // The run without the hook comes first and gives results[0], the reference for the run with
    // it.
    for (bool choosing : {false, true}) {
        sim::SimMachine m;
        TempDir user{"kw-user"};
        if (choosing)
            m.chooseSettingsFile = [&m, &user] {
                return chooseSettingsFile(
                           SettingsPlaces{m.folder(), false, user.path().string(), {}, '/'},
                           PlainFileReplace())
                    .file;
            };
        writeFile(m.settingsFile(), start);
        MainForm& f = *m.startMain("")->form;
        f.txtName[4].text = "Tor";
        f.channelClicked(1);
        f.setDefaultClicked();
        f.trayMenuChosen(11);
        results.push_back(readFile(m.settingsFile()));
        EXPECT_TRUE(listing(user.path()).empty()) << "the user's folder is not touched";
        EXPECT_EQ(listing(m.folder()), std::vector<std::string>{"kanalwerk.dat"});
    }
    EXPECT_EQ(results[1], results[0]);
    // Guards the comparison above: if neither run had saved anything, both results would be equal
    // to each other and to the start.
    EXPECT_NE(results[0], start);
}

}  // namespace
}  // namespace kw
