#include "main/app/control.hpp"

#include "main/app/main_form.hpp"
#include "main/text/whole_number.hpp"
#include "main/ui/names.hpp"

namespace kw {

std::optional<int> channelIndexFromNumber(std::uint32_t number) {
    if (number < 1 || number > static_cast<std::uint32_t>(kChannels)) return std::nullopt;
    return static_cast<int>(number) - 1;
}

std::optional<int> channelIndexFromText(std::string_view text) {
    const auto number = readWholeNumber(text, {1, kChannels});
    if (!number) return std::nullopt;
    return channelIndexFromNumber(*number);
}

bool isChannelIndex(int index) {
    return index >= 0 && index < kChannels;
}

bool applyControl(MainForm& form, const ControlCommand& command) {
    if (form.ended()) return false;
    using Kind = ControlCommand::Kind;
    const bool forChannel = command.kind == Kind::On || command.kind == Kind::Off ||
                            command.kind == Kind::Toggle || command.kind == Kind::Pulse;
    if (forChannel && !isChannelIndex(command.channel)) return false;
    switch (command.kind) {
        case Kind::On:
        case Kind::Off: {
            const bool wantOn = command.kind == Kind::On;
            if ((form.bank.chkChannel[command.channel].get() != 0) != wantOn)
                form.channelClicked(command.channel);
            break;
        }
        case Kind::Toggle:
            form.channelClicked(command.channel);
            break;
        case Kind::AllOn:
            form.allOnClicked();
            break;
        case Kind::AllOff:
            form.allOffClicked();
            break;
        case Kind::Output:
            form.outputEdited(command.text);
            break;
        case Kind::Pulse:
            if (!isPulseTime(command.milliseconds)) return false;
            return form.pulse(command.channel, static_cast<std::int32_t>(command.milliseconds));
    }
    return true;
}

RelayState relayState(const MainForm& form) {
    RelayState state;
    state.output = form.bank.lastByte();
    for (int i = 0; i < kChannels; ++i) {
        state.on[i] = form.bank.chkChannel[i].get() != 0;
        state.names[i] = form.txtName[i].text.get();
        state.trayNames[i] = channelNameOfTrayCaption(form.mnuChannelCaption[i].get());
    }
    return state;
}

void watchRelayState(MainForm& form, const std::function<void()>& changed) {
    for (int i = 0; i < kChannels; ++i) {
        form.bank.chkChannel[i].observe([changed](const int&) { changed(); });
        // The name itself, not its caption: "" and "Kanal 3" read the same in the tray.
        form.txtName[i].text.observe([changed](const std::string&) { changed(); });
    }
    form.bank.txtOutput.observe([changed](const std::string&) { changed(); });
}

}  // namespace kw
