#include "main/app/main_form.hpp"

#include <algorithm>
#include <cstddef>

#include "main/standby/handoff.hpp"
#include "main/standby/switches.hpp"
#include "main/ui/layout.hpp"

namespace kw {

MainForm::MainForm(const MainServices& services, MainEnvironment environment)
    : bank(services.port, services.timers),
      blink(bank),
      face{ButtonFace(0), ButtonFace(1), ButtonFace(2), ButtonFace(3),
           ButtonFace(4), ButtonFace(5), ButtonFace(6), ButtonFace(7)},
      svc_(services),
      env_(std::move(environment)),
      settings_(services.profile) {
    bank.reportTo(services.report);
    for (int i = 0; i < kChannels; ++i) {
        mnuChannelCaption[i].set(std::string(kTrayMenu[i].initialCaption));
        txtName[i].text.onChange(
            [this, i] { mnuChannelCaption[i] = trayCaptionForName(txtName[i].text.get(), i); });
    }
}

void MainForm::resized(WindowState state) {
    if (ended_) return;
    windowState = state;
    // Without a notification area nothing could bring a hidden window back: it stays
    // minimised the ordinary way, where the task bar finds it.
    if (state != WindowState::Minimized || !env_.trayAvailable) return;
    visible = false;
    windowState = WindowState::Normal;
}

void MainForm::setTrayAvailable(bool available) {
    const bool lost = env_.trayAvailable && !available;
    env_.trayAvailable = available;
    // Its icon was the only way back: shown, it is where the user sees it, whatever else of
    // the panel went with the tray.
    if (lost && !ended_ && !visible) {
        windowState = WindowState::Normal;
        visible = true;
    }
}

void MainForm::backgroundClicked() {
    if (ended_) return;
    for (auto& field : txtName)
        field.LostFocus();
}

void MainForm::channelClicked(int index) {
    if (ended_) return;
    bank.ToggleChannel(index);
}

void MainForm::allOnClicked() {
    if (ended_) return;
    bank.allOn();
}

void MainForm::allOffClicked() {
    if (ended_) return;
    bank.allOff();
}

void MainForm::channelFocused(int index) {
    if (ended_) return;
    LastFocus = index;
}

void MainForm::nameFocused(int index) {
    if (ended_) return;
    txtName[index].GotFocus();
}

void MainForm::nameBlurred(int index) {
    if (ended_) return;
    txtName[index].LostFocus();
}

void MainForm::outputEdited(const std::string& text) {
    if (ended_) return;
    bank.txtOutput = text;
}

void MainForm::portEdited(const std::string& text) {
    if (ended_) return;
    bank.txtPort = text;
}

void MainForm::nameEdited(int index, std::string_view typed) {
    if (ended_) return;
    txtName[index].edited(typed);
}

void MainForm::blinkClicked(int index, bool checked) {
    if (ended_) return;
    blink.group1.member[index] = checked ? 1 : 0;
}

void MainForm::blink1Clicked(int index, bool checked) {
    if (ended_) return;
    blink.group2.member[index] = checked ? 1 : 0;
}

void MainForm::speedScrolled(std::int32_t position) {
    if (ended_) return;
    blink.group1.speed.setPosition(position);
}

void MainForm::speed1Scrolled(std::int32_t position) {
    if (ended_) return;
    blink.group2.speed.setPosition(position);
}

void MainForm::changeSymbolClicked() {
    if (ended_ || LastFocus < 0) return;
    ButtonFace& f = face[LastFocus];
    const std::string current = f.tag;
    const std::string chosen = svc_.dialog.openFile(
        {std::string(kSymbolDialogTitle), std::string(kSymbolDialogFilter), current});
    if (chosen == current) return;
    showSymbol(f, svc_.pictures, chosen);
}

void MainForm::deleteSymbolClicked() {
    if (ended_ || LastFocus < 0) return;
    clearSymbol(face[LastFocus], LastFocus);
}

void MainForm::trayCallback(std::uint32_t mouseMessage) {
    if (ended_) return;
    switch (decodeTrayCallback(mouseMessage)) {
        case TrayAction::ShowWindow:
            show();
            break;
        case TrayAction::OpenMenu:
            svc_.shell.popUpTrayMenu();
            break;
        case TrayAction::None:
            break;
    }
}

void MainForm::trayMenuChosen(std::size_t item) {
    if (ended_ || item >= kTrayMenu.size()) return;
    const TrayItemSpec& spec = kTrayMenu[item];
    switch (spec.kind) {
        case TrayItemKind::Channel:
            bank.ToggleChannel(spec.channel);
            break;
        case TrayItemKind::Show:
            windowState = WindowState::Normal;
            show();
            break;
        case TrayItemKind::Exit:
            unload();
            break;
        case TrayItemKind::Separator:
            break;
    }
}

void MainForm::hookMessage(std::uint32_t message, std::uintptr_t wParam) {
    if (ended_) return;
    bool listed = false;
    for (std::size_t k = 0; k < msgSubcls.messages.size(); ++k)
        listed = listed || (msgSubcls.flags[k] && msgSubcls.messages[k] == message);
    if (!listed || wParam > 0xFFFFFFFFu) return;
    if (loading_) {
        heldMessages_.emplace_back(message, static_cast<std::uint32_t>(wParam));
        return;
    }
    hookMessageNow(message, static_cast<std::uint32_t>(wParam));
}

void MainForm::runHeldMessages() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> held;
    held.swap(heldMessages_);
    const auto isPower = [](const auto& m) { return m.first == kWmPowerBroadcast; };
    for (std::size_t k = 0; k < held.size() && !ended_; ++k) {
        const auto& [message, wParam] = held[k];
        // A suspend whose resume already waits behind it is over: a handoff now would leave the
        // companion waiting for a resume that has come and gone. A suspend with no resume after
        // it (the last of 4, 7, 4) still hands off.
        if (isPower(held[k]) && powerBranch(wParam) == PowerAction::Handoff &&
            std::any_of(held.begin() + static_cast<std::ptrdiff_t>(k) + 1, held.end(),
                        [&](const auto& m) { return isPower(m) && isResume(m.second); }))
            continue;
        hookMessageNow(message, wParam);
    }
}

void MainForm::hookMessageNow(std::uint32_t message, std::uint32_t wParam) {
    if (message == kWmPowerBroadcast) {
        if (powerBranch(wParam) == PowerAction::Handoff) handOff();
        return;
    }
    if (message == TaskbarRestartMSG) {
        RemoveTrayIcon();
        AddTrayIcon();
    }
}

bool MainForm::hidesInTray() const {
    return !hasNoHideSwitch(env_.program.argumentText) && env_.trayAvailable;
}

void MainForm::AddTrayIcon() {
    if (hidesInTray()) visible = false;
    // The task bar is the way back to a window that has no icon to come back from.
    if (env_.trayAvailable) svc_.shell.hideFromTaskList();
    trayIconData = makeTrayIconData(env_.handles.picTray, env_.handles.icon, kMainWindow.caption);
    svc_.shell.notifyIcon(kNimAdd, trayIconData);
}

void MainForm::RemoveTrayIcon() {
    svc_.shell.notifyIcon(kNimDelete, trayIconData);
}

void MainForm::show() {
    // Only a window minimised without a notification area can be found so.
    windowState = WindowState::Normal;
    visible = true;
    if (onActivate) onActivate();
}

void MainForm::handOff() {
    const auto commandLine = handoffToStart(env_.program, bank.outputToHandOver(), env_.naming);
    if (!commandLine || !svc_.process.startProgram(*commandLine, kShowMinimized)) {
        // Without the companion nobody would bring the relays back: stay and keep them as
        // they are rather than end with nothing to restore them.
        if (!handoffFailureReported_)
            svc_.report.report("Ruhewacht konnte nicht gestartet werden; Kanalwerk läuft weiter.");
        handoffFailureReported_ = true;
        return;
    }
    if (beforeHandoff) beforeHandoff();
    unload();
}

void MainForm::endProcess(int code) {
    ended_ = true;
    svc_.process.endProcess(code);
}

}  // namespace kw
