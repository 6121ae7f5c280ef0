// The main window as a model: every control's state, the events the front ends forward, and
// the tray icon and message hook that hang on the window.
//
// Controls and form variables keep the names of the original form, so that each traces back to
// the behaviour it stands for; the prefix tells the kind of control: frm form, chk check box
// (chkChannel is one drawn as a toggle button), txt text field, cmd command button, sld slider,
// tim timer, mnu menu item, pic picture box, cd common dialog, msg message hook. Everything
// else follows the house rule: types PascalCase, functions and members camelCase.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // Asked again after the start-up's pause, when set: a panel may have come up meanwhile.
    std::function<bool()> trayCheck{};
    // The settings file of the run, asked once after the single-instance test; unset, it is
    // the program folder's.
    std::function<std::string()> settingsFile{};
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
    // Called once the companion runs, before the form unloads for the handoff: whoever speaks
    // for the program outside says goodbye while the network is still there.
    std::function<void()> beforeHandoff;

    // The form's variables and the shell's record.
    std::int32_t LastFocus = -1;
    std::uint32_t TaskbarRestartMSG = 0;
    MessageHook msgSubcls;
    TrayIconData trayIconData;

    // Events the front ends forward: every input goes through one of these, never into a value
    // directly, so that after the shutdown every input is ignored alike.
    // `handInWaiting`, when given, runs after the start-up's steps while the hook still holds
    // what it receives: a front end whose system kept messages in a queue of its own during the
    // start-up (the pause of -wait) hands them in there, so that the held ones are judged
    // together.
    void load(const std::function<void()>& handInWaiting = {});
    void unload();
    void resized(WindowState state);
    void backgroundClicked();
    void channelClicked(int index);
    void allOnClicked();
    void allOffClicked();
    void channelFocused(int index);
    void nameFocused(int index);
    void nameBlurred(int index);
    // An edit of a text field gives the field's whole new text.
    void outputEdited(const std::string& text);
    void portEdited(const std::string& text);
    // Line breaks in a pasted name become blanks as they come in.
    void nameEdited(int index, std::string_view typed);
    void blinkClicked(int index, bool checked);   // chkBlink(index), group 1
    void blink1Clicked(int index, bool checked);  // chkBlink1(index), group 2
    void speedScrolled(std::int32_t position);    // sldSpeed
    void speed1Scrolled(std::int32_t position);   // sldSpeed1
    void setDefaultClicked();
    void changeSymbolClicked();
    void deleteSymbolClicked();
    void trayCallback(std::uint32_t mouseMessage);
    void trayMenuChosen(std::size_t item);  // index into kTrayMenu
    // A window message as the hook receives it. Only the messages msgSubcls lists count; a wParam
    // beyond 32 bits matches no value; one that arrives while the start-up runs waits for its end.
    void hookMessage(std::uint32_t message, std::uintptr_t wParam);
    // A notification area came or went after the start; the next minimise and the next
    // adding of the icon go by it. A window hidden in the tray that goes comes into sight.
    void setTrayAvailable(bool available);

    bool ended() const { return ended_; }
    const MainEnvironment& environment() const { return env_; }
    std::string settingsPath() const;

    void AddTrayIcon();
    void RemoveTrayIcon();

private:
    // NOHIDE keeps the window open; without a notification area it could never come back.
    bool hidesInTray() const;
    void show();
    void handOff();
    void endProcess(int code);
    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback);
    void write(const std::string& section, const std::string& key, const std::string& value);

    MainServices svc_;
    MainEnvironment env_;
    Settings settings_;
    std::string settingsFile_;
    void loadSteps();
    void hookMessageNow(std::uint32_t message, std::uint32_t wParam);
    void runHeldMessages();
    bool ended_ = false;
    bool loading_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heldMessages_;
    bool handoffFailureReported_ = false;
};

}  // namespace kw
