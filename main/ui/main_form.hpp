// The main window as a model: every control's state, the events the front ends forward, and
// the tray icon and message hook that hang on the window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "main/core/blink_groups.hpp"
#include "main/core/relay_bank.hpp"
#include "main/settings/settings.hpp"
#include "main/ui/names.hpp"
#include "main/ui/symbols.hpp"
#include "main/ui/tray.hpp"
#include "platform/messages.hpp"
#include "platform/port.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "platform/shell.hpp"
#include "platform/timer.hpp"

namespace kw {

struct MainServices {
    PortService& port;
    TimerService& timers;
    ProfileStore& profile;
    ProcessService& process;
    InstanceService& instance;
    ShellService& shell;
    PictureService& pictures;
    FileDialogService& dialog;
    ReportService& report;
};

struct WindowHandles {
    std::uintptr_t main = 0;     // the target of the message hook
    std::uintptr_t picTray = 0;  // receives the tray callbacks
    std::uintptr_t icon = 0;     // the window's icon, also the tray icon
};

struct MainEnvironment {
    ProgramIdentity program;
    PlatformNaming naming;
    WindowHandles handles;
    // A desktop without a notification area could never bring a hidden window back.
    bool trayAvailable = true;
};

struct MessageHook {
    std::array<std::uint32_t, 2> messages{};
    std::array<bool, 2> flags{};
    std::uintptr_t target = 0;
};

enum class WindowState { Normal, Minimized };

class MainForm {
public:
    MainForm(const MainServices& services, MainEnvironment environment);
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // The controls.
    RelayBank bank;
    BlinkGroups blink;
    std::array<NameField, kChannels> txtName;
    std::array<ButtonFace, kChannels> face;
    std::array<Value<std::string>, kChannels> mnuChannelCaption;
    Value<bool> visible{false};
    Value<WindowState> windowState{WindowState::Normal};
    // Called after the window was made visible, to bring it to the front.
    std::function<void()> onActivate;

    // The form's variables and the shell's record.
    std::int32_t LastFocus = -1;
    std::uint32_t TaskbarRestartMSG = 0;
    MessageHook msgSubcls;
    TrayIconData trayIconData;

    // Events the front ends forward.
    void load();
    void unload();
    void resized(WindowState state);
    void backgroundClicked();
    void channelClicked(int index);
    void allOnClicked();
    void allOffClicked();
    void channelFocused(int index);
    void nameFocused(int index);
    void nameBlurred(int index);
    void nameEdited(int index, std::string_view typed);
    void setDefaultClicked();
    void changeSymbolClicked();
    void deleteSymbolClicked();
    void trayCallback(std::uint32_t mouseMessage);
    void trayMenuChosen(std::size_t item);  // index into kTrayMenu
    void hookMessage(std::uint32_t message, std::uint32_t wParam);
    // A notification area came or went after the start; the next minimise and the next
    // adding of the icon go by it.
    void setTrayAvailable(bool available);

    bool ended() const { return ended_; }
    const MainEnvironment& environment() const { return env_; }
    std::string settingsPath() const;

    void AddTrayIcon();
    void RemoveTrayIcon();

private:
    void show();
    void handOff();
    void endProcess(int code);
    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback);
    void write(const std::string& section, const std::string& key, const std::string& value);

    MainServices svc_;
    MainEnvironment env_;
    Settings settings_;
    bool ended_ = false;
    bool handoffFailureReported_ = false;
};

}  // namespace kw
