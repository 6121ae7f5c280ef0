// The main window as a model: every control's state, the events the front ends forward, and
// the tray icon and message hook that hang on the window.
//
// Controls and form variables are named by kind and purpose, one name in the model, both front
// ends and the reports, so that each traces back to the behaviour it stands for; the prefix tells
// the kind of control: frm form, chk check box (chkChannel is one drawn as a toggle button), txt
// text field, cmd command button, sld slider, tim timer, mnu menu item, pic picture box, cd common
// dialog, msg message hook. Everything else follows the house rule: types PascalCase, functions and
// members camelCase.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/app/control_admission.hpp"
#include "main/app/setting_keys.hpp"
#include "main/core/blink_groups.hpp"
#include "main/core/pulses.hpp"
#include "main/core/relay_bank.hpp"
#include "main/settings/settings.hpp"
#include "main/ui/layout.hpp"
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
    // The tray icon with its mark, while the relays are not switched; 0: the icon itself.
    std::uintptr_t iconMarked = 0;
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

// The port as the bank writes it, telling after each write which way the card took, and then
// `written`.
class WatchedPort : public PortService {
public:
    WatchedPort(PortService& port, Value<CardWay>& way, std::function<void()> written = {})
        : port_(port), way_(way), written_(std::move(written)) {}
    void writePort(std::int32_t address, std::uint8_t value) override {
        port_.writePort(address, value);
        way_ = port_.cardWay();
        if (written_) written_();
    }
    CardWay cardWay() const override { return port_.cardWay(); }

private:
    PortService& port_;
    Value<CardWay>& way_;
    std::function<void()> written_;
};

class MainForm {
public:
    MainForm(const MainServices& services, MainEnvironment environment);
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Which way the card's byte takes: the icon, its tip, the title and whoever speaks for the
    // program outside say when the relays are not switched.
    Value<CardWay> cardWay;
    // Whether a standby reaches the program: without, nothing brings the relays back after it.
    // The front end tells it, as its power client finds the system bus and logind, or loses
    // them.
    Value<bool> standbyHandled{true};

private:
    WatchedPort watchedPort_;  // before the bank, which writes through it

public:
    // The controls.
    RelayBank bank;
    BlinkGroups blink;
    Pulses pulses;
    std::array<NameField, kChannels> txtName;
    std::array<ButtonFace, kChannels> face;
    std::array<Value<std::string>, kChannels> mnuChannelCaption;
    // The icon's tip where there is room for more than the record's: every notice and the
    // channels that are on. Kept up to date for a front end that shows it.
    Value<std::string> trayTip;
    Value<bool> visible{false};
    Value<WindowState> windowState{WindowState::Normal};
    // Where every command from outside the window goes in; the standby notice closes it.
    ControlAdmission controlAdmission;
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

    // Input by the control of the table it comes from, the one way the front ends hand the
    // controls' input in: they turn their toolkit's events into these and decide nothing. Each
    // says whether the control takes that input at all, so that a control of the table that the
    // model does not route shows up in a test rather than as a click that does nothing. A click
    // on a check box turns its membership over.
    bool clicked(ControlId id, int index = -1);
    bool edited(ControlId id, int index, const std::string& text);
    bool scrolled(ControlId id, std::int32_t position);
    bool focused(ControlId id, int index = -1);
    bool blurred(ControlId id, int index = -1);
    // The value a control of the table shows, for the front ends to mirror; null when it shows
    // none of that sort.
    Value<int>* checkOf(ControlId id, int index);
    Value<std::string>* textOf(ControlId id, int index);
    Slider* sliderOf(ControlId id);
    ButtonFace* faceOf(ControlId id, int index);
    NameField* nameFieldOf(ControlId id, int index);

    // Events the front ends and the routing above forward: every input goes through one of
    // these, never into a value directly, so that after the shutdown every input is ignored
    // alike.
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
    // Channel `index` on, and off again after `ms` milliseconds; false when the program is
    // ending or the time is out of range.
    bool pulse(int index, std::int32_t ms);
    void channelFocused(int index);
    void nameFocused(int index);
    void nameBlurred(int index);
    // An edit of a text field gives the field's whole new text.
    void outputEdited(const std::string& text);
    void portEdited(const std::string& text);
    // Line breaks in a pasted name become blanks as they come in.
    void nameEdited(int index, std::string_view typed);
    void setDefaultClicked();
    void changeSymbolClicked();
    void deleteSymbolClicked();
    void trayCallback(std::uint32_t mouseMessage);
    void trayMenuChosen(std::size_t item);  // index into kTrayMenu
    // What "Öffnen" does, asked for from outside the window.
    void showClicked();
    // A window message as the hook receives it. Only the messages msgSubcls lists count; a wParam
    // beyond 32 bits matches no value; one that arrives while the start-up runs waits for its end.
    void hookMessage(std::uint32_t message, std::uintptr_t wParam);
    // The platform's word on the companion started for the handoff `id`: it listens now, or it
    // ended before it did. A word on an earlier start changes nothing.
    void companionHeard(std::uint32_t id, bool listening);
    // True from the start of the companion until it listens or the handoff is given up.
    bool handingOff() const { return handingOff_; }
    // A notification area came or went after the start; the next minimise and the next
    // adding of the icon go by it. A window hidden in the tray that goes comes into sight.
    void setTrayAvailable(bool available);

    bool ended() const { return ended_; }
    const MainEnvironment& environment() const { return env_; }
    std::string settingsPath() const;

    void AddTrayIcon();
    void RemoveTrayIcon();
    // The window's title: the program's name, and while the relays are not switched or no
    // standby reaches the program, a word of it.
    std::string caption() const;

private:
    // NOHIDE keeps the window open; without a notification area it could never come back.
    bool hidesInTray() const;
    // The group of the blink box or speed slider, numbered as the groups are: chkBlink and
    // sldSpeed are group 1, chkBlink1 and sldSpeed1 group 2.
    BlinkGroup* blinkGroupOf(ControlId id);
    void memberClicked(Value<int>& member);
    void show();
    void handOff();
    // The companion listens: the rest of the handoff, to the end of the process.
    void finishHandoff();
    // The handoff does not happen: the companion is ended, the program stays in charge.
    void stayInCharge();
    // The stored pulse times, before any channel comes on.
    void readPulseTimes();
    void endProcess(int code);
    // A setting of the table; `channel` for those kept per channel.
    std::string read(Setting setting, int channel = 0);
    void write(Setting setting, const std::string& value, int channel = 0);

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
    bool handingOff_ = false;
    // A handoff was given up after the suspend notice: the machine may have slept meanwhile.
    bool rewriteAtResume_ = false;
    std::uint32_t companionId_ = 0;
    // The bound on the wait for the companion.
    std::unique_ptr<PeriodicTimer> companionWait_;
    bool trayIconAdded_ = false;
    // The icon's record as the card's way and the standby have it.
    TrayIconData trayIconRecord() const;
    // The icon told of a change of its mark or its record's tip, once per change, and the
    // longer tip kept.
    void refreshIcon();
    std::string longTip() const;
};

// One control of the table that takes input, with the values of the model its kind shows: the
// state of a button or box, the text of a field (and the name field behind a channel's name),
// the face of a channel button, the position of a slider. A front end mirrors them into its
// widget and hands the widget's input back by the id.
struct ControlBinding {
    const ControlSpec& spec;
    Value<int>* check = nullptr;
    Value<std::string>* text = nullptr;
    NameField* name = nullptr;
    ButtonFace* face = nullptr;
    Slider* slider = nullptr;
};

// Every control of the table that takes input, handed to `bind` with its values; `bind` says
// whether it bound the control (a widget of its kind was there). Returns the controls left
// unbound: those the model shows no value of their kind for, and those `bind` refused.
std::vector<const ControlSpec*> bindControls(
    MainForm& form, const std::function<bool(const ControlBinding&)>& bind);

}  // namespace kw
