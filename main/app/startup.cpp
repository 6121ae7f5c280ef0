// The life of the main program: the start-up sequence, the shutdown sequence and the stored
// default start state.
#include <string>

#include "main/app/control_switches.hpp"
#include "main/app/main_form.hpp"
#include "main/app/setting_keys.hpp"
#include "main/app/start_switches.hpp"
#include "main/app/start_writes.hpp"
#include "main/text/number.hpp"
#include "main/text/utf8.hpp"
#include "main/text/whole_number.hpp"

namespace kw {
namespace {

// A check box holds 0 or 1; any other stored value (2, -1, 70000, letters) means no
// membership, and it is saved back as 0.
int membershipFromStored(const std::string& stored) {
    const auto v = toInt16(NumberFromText(stored));
    return v && *v == 1 ? 1 : 0;
}

}  // namespace

void MainForm::load(const std::function<void()>& handInWaiting) {
    // Switches that command the relays act on this start alone, once it is done; a restart
    // after standby carries the rest of the argument text and brings back the state instead.
    const ControlSwitches control = controlSwitches(env_.program.argumentText);
    env_.program.argumentText = startArguments(env_.program.argumentText);
    // Nothing the hook receives is handled while the start-up runs; it waits for the end.
    loading_ = true;
    loadSteps();
    if (handInWaiting && !ended_) handInWaiting();
    loading_ = false;
    for (const ControlCommand& command : control.commands)
        applyControl(*this, command);
    runHeldMessages();
}

void MainForm::loadSteps() {
    const std::string& args = env_.program.argumentText;
    // A second instance ends before it touches anything, the pause included.
    if (svc_.instance.anotherInstanceRuns()) {
        endProcess(0);
        return;
    }
    // Slow desktops at log-in: nothing of the window exists for the user before the pause ends.
    if (hasWaitSwitch(args)) {
        svc_.process.sleepMs(kWaitMs);
        if (env_.trayCheck) env_.trayAvailable = env_.trayCheck();
    }
    // One file for every read and write of this run, chosen after the pause, so that a start at
    // log-in touches the disk only when the desktop is there.
    if (env_.settingsFile) settingsFile_ = env_.settingsFile();
    // The hook listens for the registered number, so the registration comes first.
    TaskbarRestartMSG = svc_.shell.registerWindowMessage("TaskbarCreated");
    msgSubcls.messages[0] = kWmPowerBroadcast;
    msgSubcls.messages[1] = TaskbarRestartMSG;
    msgSubcls.flags[0] = true;
    msgSubcls.flags[1] = true;
    msgSubcls.target = env_.handles.main;
    // The port comes before any channel, so every write of the start-up goes to the stored
    // address. A stored speed the slider cannot take keeps its initial position.
    bank.txtPort = read(Setting::Port);
    blink.group1.speed.restorePosition(NumberFromText(read(Setting::Speed1)));
    blink.group2.speed.restorePosition(NumberFromText(read(Setting::Speed2)));
    // A "-state:" handed over by the companion wins over the stored default, which is then
    // not read at all.
    const std::int32_t startState =
        startStateOf(args, [this] { return read(Setting::DefaultState); });
    readPulseTimes();
    // Channel by channel, so the output byte grows from channel 1 up; a channel's memberships
    // come after its state, so a blinking channel starts from the state it was given.
    for (int i = 0; i < kChannels; ++i) {
        const std::string name = read(Setting::Caption, i);
        const std::string symbol = read(Setting::Icon, i);
        txtName[i].text = nameFromStored(name);
        if (!symbol.empty()) showSymbol(face[i], svc_.pictures, symbol);
        txtName[i].LostFocus();
        startChannel(bank, i, startState);
        blink.group1.member[i] = membershipFromStored(read(Setting::Member1, i));
        blink.group2.member[i] = membershipFromStored(read(Setting::Member2, i));
    }
    // One more write, whatever the channels did: a start state of 0 changes no text and
    // would write nothing. The tray icon comes last, when the state it shows is complete.
    bank.WritePort();
    LastFocus = -1;
    AddTrayIcon();
    // The window appears once loading is done unless the tray took it out of sight.
    if (!hidesInTray()) show();
}

void MainForm::readPulseTimes() {
    // Read before the start state: a start state that switches on a channel with a pulse time
    // ends after that time like every other switch-on, or a door opener in the stored default
    // would stay open after each start.
    std::string bad;
    for (int i = 0; i < kChannels; ++i) {
        const std::string stored = read(Setting::Pulse, i);
        const auto ms = readWholeNumber(stored, {0, static_cast<std::uint32_t>(kPulseMostMs)});
        if (ms && *ms > 0) pulses.setStored(i, static_cast<std::int32_t>(*ms));
        if (ms) continue;
        // A pasted value may be long: its first characters say enough.
        constexpr std::size_t kShown = 16;
        const Utf8Cut cut = utf8Cut(stored, kShown);
        bad += bad.empty() ? "" : ", ";
        bad += settingKeyName(settingKey(Setting::Pulse), i) + "=" + stored.substr(0, cut.bytes) +
               (cut.bytes < stored.size() ? "…" : "");
    }
    // The channel stays on after every switch-on then: the user who set a time must learn it
    // does not count.
    if (!bad.empty())
        svc_.report.report("Pulsdauer in [Pulse] ungültig (" + bad +
                           "); erlaubt sind 1 bis 86400000 Millisekunden, 0 für keine. Diese "
                           "Kanäle schalten nicht von selbst ab.");
}

void MainForm::unload() {
    if (ended_) return;
    // Ended otherwise while the companion starts (the user, the session's end): nothing may
    // come back after the resume.
    if (handingOff_) stayInCharge();
    // The relays first: a channel whose pulse is pending goes off, one write each, before
    // anything else of the end can fail or be cut short.
    pulses.endAll();
    // One replacement of the file for all of them: each write on its own would rewrite and sync
    // the whole file, more than thirty times while the system waits for the end.
    svc_.profile.holdWrites();
    for (int i = 0; i < kChannels; ++i) {
        write(Setting::Caption, nameToStored(txtName[i].text), i);
        write(Setting::Icon, face[i].tag, i);
        write(Setting::Member1, std::to_string(blink.group1.member[i].get()), i);
        write(Setting::Member2, std::to_string(blink.group2.member[i].get()), i);
    }
    write(Setting::Port, bank.txtPort);
    write(Setting::Speed1, std::to_string(blink.group1.speed.position()));
    write(Setting::Speed2, std::to_string(blink.group2.speed.position()));
    svc_.profile.commitWrites(true);
    RemoveTrayIcon();
    endProcess(0);
}

void MainForm::setDefaultClicked() {
    if (ended_) return;
    // A channel whose pulse is pending is on only for a while; as the start state it would be
    // on for good.
    int sum = 0;
    for (int i = 0; i < kChannels; ++i)
        if (bank.chkChannel[i] == 1 && !pulses.pending(i)) sum += 1 << i;
    write(Setting::DefaultState, std::to_string(sum));
}

std::string MainForm::settingsPath() const {
    if (!settingsFile_.empty()) return settingsFile_;
    return SettingsPath(env_.program.folder, env_.naming.separator);
}

std::string MainForm::read(Setting setting, int channel) {
    const SettingKey& key = settingKey(setting);
    return settings_.ReadSetting(settingsPath(), std::string(key.section),
                                 settingKeyName(key, channel), key.fallback);
}

void MainForm::write(Setting setting, const std::string& value, int channel) {
    const SettingKey& key = settingKey(setting);
    settings_.WriteSetting(settingsPath(), std::string(key.section), settingKeyName(key, channel),
                           value);
}

}  // namespace kw
