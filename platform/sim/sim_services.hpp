// Fakes of the services for tests: everything a program asks of the platform is recorded,
// and what the platform answers is scripted.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace kw::sim {

class SimInstance : public InstanceService {
public:
    bool anotherRuns = false;
    int asked = 0;
    bool anotherInstanceRuns() override {
        ++asked;
        return anotherRuns;
    }
};

class SimReport : public ReportService {
public:
    std::vector<std::string> messages;
    void report(const std::string& message) override { messages.push_back(message); }
};

struct NotifyCall {
    std::uint32_t message;
    TrayIconData data;
};

class SimShell : public ShellService {
public:
    static constexpr std::uint32_t kTaskbarCreated = 0xC0F1;
    std::vector<NotifyCall> notifications;
    int hiddenFromTaskList = 0;
    int menuPopUps = 0;
    std::uint32_t registerWindowMessage(const std::string& name) override {
        return name == "TaskbarCreated" ? kTaskbarCreated : 0xC100;
    }
    bool notifyIcon(std::uint32_t message, const TrayIconData& data) override {
        notifications.push_back({message, data});
        return true;
    }
    void hideFromTaskList() override { ++hiddenFromTaskList; }
    void popUpTrayMenu() override { ++menuPopUps; }
};

// A picture that remembers the file it came from.
class SimPicture : public Picture {
public:
    explicit SimPicture(std::string from) : source(std::move(from)) {}
    std::string source;
};

// A path that `files` marks true holds a picture; any other path fails to load.
class SimPictures : public PictureService {
public:
    std::map<std::string, bool> files;  // path -> holds a picture
    std::vector<std::string> loads;
    PictureRef load(const std::string& path) override;
    PictureRef placeholder() override;
};

class SimDialog : public FileDialogService {
public:
    std::deque<std::string> answers;  // an empty deque means cancel
    std::vector<FileDialogSpec> opened;
    std::string openFile(const FileDialogSpec& spec) override {
        opened.push_back(spec);
        if (answers.empty()) return spec.fileName;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Records starts, pauses and the end; with `startsSucceed` false every start fails.
class SimProcess : public ProcessService {
public:
    struct Start {
        std::string commandLine;
        int showValue;
    };
    std::vector<Start> starts;
    std::vector<int> sleeps;
    bool ended = false;
    int exitCode = -1;
    bool startsSucceed = true;
    // A companion that says when it listens, as on Windows: its starts answer Starting, and
    // the test hands the word in.
    bool companionWaits = false;
    std::vector<std::uint32_t> companionIds;  // of each start that answered Starting
    int companionsEnded = 0;
    bool startProgram(const std::string& commandLine, int showValue) override {
        if (!startsSucceed) return false;
        starts.push_back({commandLine, showValue});
        return true;
    }
    CompanionStart startCompanion(const std::string& commandLine, int showValue,
                                  std::uint32_t id) override {
        if (!companionWaits) return ProcessService::startCompanion(commandLine, showValue, id);
        if (!startProgram(commandLine, showValue)) return CompanionStart::Failed;
        companionIds.push_back(id);
        return CompanionStart::Starting;
    }
    void endCompanion() override { ++companionsEnded; }
    void endProcess(int code) override {
        ended = true;
        exitCode = code;
    }
    void sleepMs(int ms) override { sleeps.push_back(ms); }
};

}  // namespace kw::sim
