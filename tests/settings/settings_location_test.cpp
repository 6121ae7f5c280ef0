#include "main/settings/settings_location.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    bool copy(const std::string& from, const std::string& to) override {
        ++copies;
        if (failCopy) return false;
        return FileSystemSettingsAccess::copy(from, to);
    }
    std::set<std::string> readOnly;
    bool failCopy = false;
    int canWriteCalls = 0;
    int copies = 0;
};

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(chooseSettingsFile, TheProgramFolderWhileItTakesTheFileElseTheUsersOwn) {
    const std::string preset = "[General]\r\nDefault=6\r\n";
    const std::string users = "[General]\r\nDefault=1\r\n";
    struct Case {
        const char* what;
        bool programWritable;
        std::optional<std::string> programFile;
        std::optional<std::string> userFile;
        bool userFolderKnown;
        bool copyFails;
        bool expectUser;
        std::optional<std::string> userFileAfter;  // nullopt: no file there
    };
    const Case cases[] = {
        {"writable folder, no file yet", true, std::nullopt, std::nullopt, true, false, false,
         std::nullopt},
        {"writable folder with its file", true, users, std::nullopt, true, false, false,
         std::nullopt},
        {"writable folder, a user's file too", true, users, preset, true, false, false, preset},
        {"read-only, no preset: the user's file, made by the first write", false, std::nullopt,
         std::nullopt, true, false, true, std::nullopt},
        {"read-only with a preset: copied", false, preset, std::nullopt, true, false, true, preset},
        {"read-only, preset and user's file: the user's file as it is", false, preset, users, true,
         false, true, users},
        {"read-only, the user's file alone", false, std::nullopt, users, true, false, true, users},
        {"read-only, no user folder known", false, preset, std::nullopt, false, false, false,
         std::nullopt},
        {"read-only, the preset cannot be copied: read it, lose the writes", false, preset,
         std::nullopt, true, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path program = dir / "bin";
        const fs::path user = dir / "config" / "kanalwerk";
        fs::create_directories(program);
        if (c.programFile) writeFile(program / "kanalwerk.dat", *c.programFile);
        if (c.userFile) writeFile(user / "kanalwerk.dat", *c.userFile);
        ReadOnlyFolders access;
        if (!c.programWritable) access.readOnly.insert(program.string());
        access.failCopy = c.copyFails;
        const auto programBefore = listing(program);

        const std::string chosen = chooseSettingsFile(
            program.string(), c.userFolderKnown ? user.string() : "", '/', access);

        EXPECT_EQ(chosen, ((c.expectUser ? user : program) / "kanalwerk.dat").string());
        EXPECT_EQ(access.canWriteCalls, c.userFolderKnown ? 1 : 0);
        EXPECT_EQ(listing(program), programBefore) << "no probe or copy left in the folder";
        if (c.programFile) {
            EXPECT_EQ(readFile(program / "kanalwerk.dat"), *c.programFile) << "byte for byte";
        }
        if (c.userFileAfter) {
            EXPECT_EQ(readFile(user / "kanalwerk.dat"), *c.userFileAfter);
            EXPECT_EQ(listing(user), std::vector<std::string>{"kanalwerk.dat"});
        } else {
            EXPECT_FALSE(fs::exists(dir / "config")) << "nothing made in the user's folders";
        }
    }
}

TEST(chooseSettingsFile, ThePresetIsCopiedOnceAndTheUsersChangesStay) {
    TempDir dir;
    const fs::path program = dir / "bin";
    const fs::path user = dir / "home" / ".config" / "kanalwerk";
    writeFile(program / "kanalwerk.dat", "[General]\r\nDefault=6\r\n");
    ReadOnlyFolders access;
    access.readOnly.insert(program.string());
    ProfileFileStore store;

    const std::string first = chooseSettingsFile(program.string(), user.string(), '/', access);
    ASSERT_EQ(first, (user / "kanalwerk.dat").string());
    store.writeString(first, "General", "Default", "3");
    const std::string second = chooseSettingsFile(program.string(), user.string(), '/', access);
    EXPECT_EQ(second, first);
    EXPECT_EQ(access.copies, 1);
    EXPECT_EQ(readFile(user / "kanalwerk.dat"), "[General]\r\nDefault=3\r\n");
    EXPECT_EQ(readFile(program / "kanalwerk.dat"), "[General]\r\nDefault=6\r\n");
}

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
        EXPECT_EQ(xdgSettingsFolder(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    EXPECT_EQ(appDataSettingsFolder("C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming"),
              "C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming\\Kanalwerk");
    EXPECT_EQ(appDataSettingsFolder(""), "");
    EXPECT_EQ(appDataSettingsFolder(nullptr), "");
}

// The real probe, on what root cannot write either: it must say no there, and never leave a
// file behind where it says yes.
TEST(FileSystemSettingsAccess, CanWriteAsTheProfileWriterWould) {
    TempDir dir;
    FileSystemSettingsAccess access;
    const fs::path file = dir / "kanalwerk.dat";

    EXPECT_TRUE(access.canWrite(file.string())) << "a folder that takes a new file";
    EXPECT_TRUE(listing(dir.path()).empty());

    writeFile(file, "[General]\r\nPort=278\r\n");
    const auto mtime = fs::last_write_time(file);
    EXPECT_TRUE(access.canWrite(file.string()));
    EXPECT_EQ(readFile(file), "[General]\r\nPort=278\r\n");
    EXPECT_EQ(fs::last_write_time(file), mtime);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"kanalwerk.dat"});

    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(access.canWrite(file.string())) << "the writer leaves a file kept read-only";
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
    EXPECT_EQ(listing(dir / "real"), std::vector<std::string>{"kanalwerk.dat"});
    EXPECT_EQ(listing(dir / "linked"), std::vector<std::string>{"kanalwerk.dat"});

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

    ASSERT_TRUE(access.copy((dir / "preset.dat").string(), to.string()));
    EXPECT_EQ(readFile(to), bytes);
    for (const fs::path& made : {dir / "home", dir / "home" / ".config", to.parent_path()})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    EXPECT_EQ(listing(to.parent_path()), std::vector<std::string>{"kanalwerk.dat"});

    const fs::path other = dir / "other" / "kanalwerk.dat";
    EXPECT_FALSE(access.copy((dir / "missing.dat").string(), other.string()));
    EXPECT_FALSE(fs::exists(other));
    writeFile(dir / "blocked", "a file where a folder would go");
    EXPECT_FALSE(access.copy((dir / "preset.dat").string(), (dir / "blocked" / "k.dat").string()));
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
    Created createFile(const fs::path& file, std::string_view data,
                       const FileState* like) override {
        temp = file.filename().string();
        steps.push_back("create");
        return failWrite ? Created::Failed : PlainFileReplace().createFile(file, data, like);
    }
    bool replace(const fs::path& from, const fs::path& target) override {
        steps.push_back(from.filename() == temp ? "replace " + target.filename().string()
                                                : "replace from elsewhere");
        return !failReplace && PlainFileReplace().replace(from, target);
    }
    std::vector<std::string> steps;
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
        const bool copied = access.copy((dir / "preset.dat").string(), to.string());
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
    std::string out = "old";
    EXPECT_EQ(store.readString(file.string(), "General", "Port", 1024, out), 0u);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(dir / "config"));

    store.writeString(file.string(), "General", "Port", "278");
    EXPECT_EQ(readFile(file), "[General]\r\nPort=278\r\n");
    EXPECT_EQ(fs::status(dir / "config").permissions(), fs::perms::owner_all);
    EXPECT_EQ(store.readString(file.string(), "General", "Port", 1024, out), 3u);
    EXPECT_EQ(out, "278");
}

// Whole runs on the simulated machine with a program folder that takes nothing.
class InstalledCopy : public ::testing::Test {
protected:
    InstalledCopy() {
        access.readOnly.insert(m.folder());
        m.chooseSettingsFile = [this] {
            ++choices;
            return chooseSettingsFile(m.folder(), user.path().string(), '/', access);
        };
    }
    std::string userFile() const { return (user / "kanalwerk.dat").string(); }

    sim::SimMachine m;
    TempDir user{"kw-user"};
    ReadOnlyFolders access;
    int choices = 0;
};

TEST_F(InstalledCopy, ThePresetAppliesOnceThenTheUsersSettingsComeBack) {
    const std::string preset = "[General]\r\nDefault=6\r\n[Captions]\r\nChn_0=Pumpe\r\n";
    writeFile(m.settingsFile(), preset);

    MainForm& first = *m.startMain("")->form;
    EXPECT_EQ(m.card.values().back(), 6);
    EXPECT_EQ(first.txtName[0].text.get(), "Pumpe");
    first.txtName[0].text = "Heizung";
    first.channelClicked(0);
    first.setDefaultClicked();
    first.trayMenuChosen(11);  // "Ende"
    EXPECT_EQ(readFile(m.settingsFile()), preset) << "the program folder's file is left alone";
    const std::string saved = readFile(userFile());
    EXPECT_NE(saved.find("Default=7\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Chn_0=Heizung\r\n"), std::string::npos);

    m.card.clear();
    MainForm& second = *m.startMain("")->form;
    EXPECT_EQ(m.card.values().back(), 7);
    EXPECT_EQ(second.txtName[0].text.get(), "Heizung");
    EXPECT_EQ(access.copies, 1) << "the preset is copied once only";
    EXPECT_EQ(choices, 2) << "once per start";
    EXPECT_EQ(readFile(m.settingsFile()), preset);
}

TEST_F(InstalledCopy, EveryAccessOfARunGoesToTheOneFileItChose) {
    MainForm& f = *m.startMain("")->form;
    f.txtName[3].text = "Licht";
    // The folder taking files from now on changes nothing for this run.
    access.readOnly.clear();
    f.setDefaultClicked();
    f.trayMenuChosen(11);
    EXPECT_FALSE(std::filesystem::exists(m.settingsFile()));
    EXPECT_NE(readFile(userFile()).find("Chn_3=Licht\r\n"), std::string::npos);
    EXPECT_NE(readFile(userFile()).find("Default=0\r\n"), std::string::npos);
}

TEST_F(InstalledCopy, ASecondInstanceAsksNothing) {
    m.startMain("");
    EXPECT_EQ(choices, 1);
    m.startMain("-state:5");
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(access.canWriteCalls, 1);
}

TEST_F(InstalledCopy, TheNamesComeBackAfterStandby) {
    m.startMain("")->form->txtName[1].text = "Aquarium";
    m.suspend();
    m.resume();
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(m.runningMain()->form->txtName[1].text.get(), "Aquarium");
    EXPECT_FALSE(std::filesystem::exists(m.settingsFile()));
}

// A folder copy keeps its file exactly as it was kept before the choice existed.
TEST(FolderCopy, TheSameBytesWithTheChoiceAsWithout) {
    const std::string start =
        "; Werkstatt\r\n[General]\r\nPort=278\r\nDefault=5\r\n\r\n[Captions]\r\nChn_2=L\xFC"
        "fter\r\n"
        "[Eigenes]\r\nx=1\r\n";
    std::vector<std::string> results;
    for (bool choosing : {false, true}) {
        sim::SimMachine m;
        TempDir user{"kw-user"};
        if (choosing)
            m.chooseSettingsFile = [&m, &user] {
                return chooseSettingsFile(m.folder(), user.path().string(), '/',
                                          PlainFileReplace());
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
    EXPECT_NE(results[0], start);
}

}  // namespace
}  // namespace kw
