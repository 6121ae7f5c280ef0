#include "main/app/main_form.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "main/app/card_notice.hpp"
#include "main/app/control.hpp"
#include "main/app/start_switches.hpp"
#include "main/standby/handoff.hpp"
#include "main/ui/layout.hpp"
#include "main/ui/names.hpp"

namespace kw {

MainForm::MainForm(const MainServices& services, MainEnvironment environment)
    : cardWay(services.port.cardWay()),
      watchedPort_(services.port, cardWay, [this] { refreshIcon(); }),
      bank(watchedPort_, services.timers),
      blink(bank),
      pulses(bank, services.timers),
      face{ButtonFace(0), ButtonFace(1), ButtonFace(2), ButtonFace(3),
           ButtonFace(4), ButtonFace(5), ButtonFace(6), ButtonFace(7)},
      controlAdmission(*this, services.timers, services.report),
      svc_(services),
      env_(std::move(environment)),
      settings_(services.profile) {
    bank.reportTo(services.report);
    // The mark and the tip follow the way, the standby and the channels while the icon is there.
    cardWay.observe([this](const CardWay&) { refreshIcon(); });
    standbyHandled.observe([this](bool) { refreshIcon(); });
    for (int i = 0; i < kChannels; ++i) {
        mnuChannelCaption[i].set(std::string(kTrayMenu[i].initialCaption));
        txtName[i].text.onChange(
            [this, i] { mnuChannelCaption[i] = trayCaptionForName(txtName[i].text.get(), i); });
        mnuChannelCaption[i].observe([this](const std::string&) { refreshIcon(); });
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

bool MainForm::pulse(int index, std::int32_t ms) {
    if (ended_ || !isChannelIndex(index)) return false;
    return pulses.pulse(index, ms);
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

bool MainForm::clicked(ControlId id, int index) {
    switch (id) {
        case ControlId::chkChannel:
            if (!isChannelIndex(index)) return false;
            channelClicked(index);
            return true;
        case ControlId::chkBlink:
        case ControlId::chkBlink1:
            if (!isChannelIndex(index)) return false;
            memberClicked(*checkOf(id, index));
            return true;
        case ControlId::cmdAllOn:
            allOnClicked();
            return true;
        case ControlId::cmdAllOff:
            allOffClicked();
            return true;
        case ControlId::cmdSetDefault:
            setDefaultClicked();
            return true;
        case ControlId::cmdChangeSymbol:
            changeSymbolClicked();
            return true;
        case ControlId::cmdDeleteSymbol:
            deleteSymbolClicked();
            return true;
        default:
            return false;
    }
}

bool MainForm::edited(ControlId id, int index, const std::string& text) {
    switch (id) {
        case ControlId::txtName:
            if (!isChannelIndex(index)) return false;
            nameEdited(index, text);
            return true;
        case ControlId::txtPort:
            portEdited(text);
            return true;
        case ControlId::txtOutput:
            outputEdited(text);
            return true;
        default:
            return false;
    }
}

bool MainForm::scrolled(ControlId id, std::int32_t position) {
    Slider* speed = sliderOf(id);
    if (!speed) return false;
    if (!ended_) speed->setPosition(position);
    return true;
}

bool MainForm::focused(ControlId id, int index) {
    if (!isChannelIndex(index)) return false;
    if (id == ControlId::chkChannel) channelFocused(index);
    if (id == ControlId::txtName) nameFocused(index);
    return id == ControlId::chkChannel || id == ControlId::txtName;
}

bool MainForm::blurred(ControlId id, int index) {
    if (id != ControlId::txtName || !isChannelIndex(index)) return false;
    nameBlurred(index);
    return true;
}

Value<int>* MainForm::checkOf(ControlId id, int index) {
    if (!isChannelIndex(index)) return nullptr;
    if (id == ControlId::chkChannel) return &bank.chkChannel[index];
    if (id == ControlId::chkBlink || id == ControlId::chkBlink1)
        return &blinkGroupOf(id)->member[index];
    return nullptr;
}

Value<std::string>* MainForm::textOf(ControlId id, int index) {
    if (id == ControlId::txtName && isChannelIndex(index)) return &txtName[index].text;
    if (id == ControlId::txtPort) return &bank.txtPort;
    if (id == ControlId::txtOutput) return &bank.txtOutput;
    return nullptr;
}

Slider* MainForm::sliderOf(ControlId id) {
    if (id != ControlId::sldSpeed && id != ControlId::sldSpeed1) return nullptr;
    return &blinkGroupOf(id)->speed;
}

ButtonFace* MainForm::faceOf(ControlId id, int index) {
    return id == ControlId::chkChannel && isChannelIndex(index) ? &face[index] : nullptr;
}

NameField* MainForm::nameFieldOf(ControlId id, int index) {
    return id == ControlId::txtName && isChannelIndex(index) ? &txtName[index] : nullptr;
}

std::vector<const ControlSpec*> bindControls(
    MainForm& form, const std::function<bool(const ControlBinding&)>& bind) {
    std::vector<const ControlSpec*> unbound;
    for (const ControlSpec& spec : mainWindowControls()) {
        if (!takesFocus(spec.kind)) continue;
        const ControlId id = spec.id;
        const int i = spec.index;
        const ControlBinding b{spec,
                               form.checkOf(id, i),
                               form.textOf(id, i),
                               form.nameFieldOf(id, i),
                               form.faceOf(id, i),
                               form.sliderOf(id)};
        bool complete = false;
        switch (spec.kind) {
            case ControlKind::ToggleButton:
                complete = b.check && b.face;
                break;
            case ControlKind::CheckBox:
                complete = b.check;
                break;
            case ControlKind::TextField:
                complete = b.text && (b.name != nullptr) == isNameField(spec);
                break;
            case ControlKind::Slider:
                complete = b.slider;
                break;
            default:
                complete = true;  // a push button shows nothing of the model
                break;
        }
        if (!complete || !bind(b)) unbound.push_back(&spec);
    }
    return unbound;
}

BlinkGroup* MainForm::blinkGroupOf(ControlId id) {
    switch (id) {
        case ControlId::chkBlink:
        case ControlId::sldSpeed:
            return &blink.group1;
        case ControlId::chkBlink1:
        case ControlId::sldSpeed1:
            return &blink.group2;
        default:
            return nullptr;
    }
}

void MainForm::memberClicked(Value<int>& member) {
    if (ended_) return;
    member = member == 1 ? 0 : 1;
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
            showClicked();
            break;
        case TrayItemKind::Exit:
            unload();
            break;
        case TrayItemKind::Separator:
            break;
    }
}

void MainForm::showClicked() {
    if (ended_) return;
    windowState = WindowState::Normal;
    show();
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
        // Ahead of every outside command that waits, and none after it: the handoff must come
        // while the system still waits for it, with the byte the card has now.
        if (powerBranch(wParam) == PowerAction::Handoff) {
            // One companion per suspend: the one on its way hands the byte over.
            if (handingOff_) return;
            controlAdmission.close();
            handOff();
        } else if (isResume(wParam) && (handingOff_ || rewriteAtResume_)) {
            // The resume came before the companion could hear it, or after a handoff given up:
            // nobody else brings the relays back, and the card may have lost its byte in the
            // standby. Once more, as it is.
            if (handingOff_) stayInCharge();
            rewriteAtResume_ = false;
            controlAdmission.reopen();
            bank.WritePort();
        } else if (isResume(wParam)) {
            controlAdmission.reopen();  // the handoff failed: the program is still in charge
        }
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
    trayIconData = trayIconRecord();
    trayTip = longTip();
    svc_.shell.notifyIcon(kNimAdd, trayIconData);
    trayIconAdded_ = true;
}

void MainForm::RemoveTrayIcon() {
    svc_.shell.notifyIcon(kNimDelete, trayIconData);
    trayIconAdded_ = false;
}

TrayIconData MainForm::trayIconRecord() const {
    const LastingState lasting{cardWay, standbyHandled};
    const bool marked = lastingNotice(lasting) && env_.handles.iconMarked != 0;
    return makeTrayIconData(env_.handles.picTray,
                            marked ? env_.handles.iconMarked : env_.handles.icon,
                            captionWithNotice(lasting));
}

void MainForm::refreshIcon() {
    if (ended_) return;
    trayTip = longTip();
    if (!trayIconAdded_) return;
    const TrayIconData record = trayIconRecord();
    if (record.hIcon == trayIconData.hIcon && record.szTip == trayIconData.szTip) return;
    trayIconData = record;
    svc_.shell.notifyIcon(kNimModify, trayIconData);
}

std::string MainForm::caption() const {
    return titleWithNotice({cardWay, standbyHandled});
}

std::string MainForm::longTip() const {
    // The card's bits, as everything told outside: a typed byte switches a relay too.
    std::array<std::string, kChannels> on;
    const unsigned byte = bank.lastByte();
    for (int i = 0; i < kChannels; ++i)
        if ((byte & (1U << i)) != 0) on[i] = channelNameOfTrayCaption(mnuChannelCaption[i].get());
    return kw::trayTip({cardWay, standbyHandled}, on);
}

void MainForm::show() {
    // Only a window minimised without a notification area can be found so.
    windowState = WindowState::Normal;
    visible = true;
    if (onActivate) onActivate();
}

void MainForm::handOff() {
    // A channel whose pulse is pending is on only for a while: the restart after the standby
    // must not bring a door opener back on.
    const auto commandLine =
        handoffToStart(env_.program, bank.outputToHandOver(pulses.pendingBits()), env_.naming);
    const CompanionStart start =
        commandLine ? svc_.process.startCompanion(*commandLine, kShowMinimized, ++companionId_)
                    : CompanionStart::Failed;
    if (start == CompanionStart::Failed) {
        // Without the companion nobody would bring the relays back: stay and keep them as
        // they are rather than end with nothing to restore them.
        if (!handoffFailureReported_)
            svc_.report.report("Ruhewacht konnte nicht gestartet werden; Kanalwerk läuft weiter.");
        handoffFailureReported_ = true;
        return;
    }
    if (start == CompanionStart::Listening) {
        finishHandoff();
        return;
    }
    // Until the companion listens, a resume would reach only this program: it stays until then.
    handingOff_ = true;
    if (!companionWait_)
        companionWait_ = svc_.timers.createTimer([this] {
            if (!handingOff_ || ended_) return;
            stayInCharge();
            rewriteAtResume_ = true;
            svc_.report.report("Ruhewacht meldete sich nicht innerhalb von " +
                               std::to_string(kCompanionListenMs / 1000) +
                               " Sekunden; Kanalwerk läuft weiter.");
        });
    companionWait_->start(kCompanionListenMs);
}

void MainForm::companionHeard(std::uint32_t id, bool listening) {
    if (ended_ || !handingOff_ || id != companionId_) return;
    if (!listening) {
        stayInCharge();
        rewriteAtResume_ = true;
        svc_.report.report("Ruhewacht endete vor dem Ruhezustand; Kanalwerk läuft weiter.");
        return;
    }
    handingOff_ = false;
    companionWait_->stop();
    finishHandoff();
}

void MainForm::finishHandoff() {
    // Off before whoever speaks for the program outside says goodbye, so its last word on the
    // relays is what the card has.
    pulses.endAll();
    if (beforeHandoff) beforeHandoff();
    unload();
}

void MainForm::stayInCharge() {
    handingOff_ = false;
    companionWait_->stop();
    // Left running, it would start a second program at the next resume, with an old byte.
    svc_.process.endCompanion();
    controlAdmission.reopen();
}

void MainForm::endProcess(int code) {
    ended_ = true;
    svc_.process.endProcess(code);
}

}  // namespace kw
