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

namespace {

bool cardHas(const MainForm& form, int channel) {
    return (form.bank.lastByte() & (1U << channel)) != 0;
}

// The card's bit is what was asked for, and the button too. Where the button agrees with the
// card, this is the click it stands for. Where a typed byte left them apart, the bit goes to the
// card through the output field, the one write, and a button that still differs is set without
// a write of its own: its change finds the card's byte already so.
void setChannel(MainForm& form, int channel, bool wantOn) {
    const bool buttonOn = form.bank.chkChannel[channel].get() != 0;
    const bool cardOn = cardHas(form, channel);
    if (buttonOn != wantOn && cardOn != wantOn) {
        form.channelClicked(channel);
        return;
    }
    if (cardOn != wantOn) {
        const unsigned bit = 1U << channel;
        const unsigned byte = wantOn ? (form.bank.lastByte() | bit) : (form.bank.lastByte() & ~bit);
        form.outputEdited(std::to_string(byte & 255U));
    }
    if (buttonOn != wantOn) form.channelClicked(channel);
}

// The buttons as "Alle einschalten" or "Alle ausschalten" leaves them, and then the card too,
// where a typed byte kept a bit apart from its button.
void setAll(MainForm& form, bool wantOn) {
    if (wantOn)
        form.allOnClicked();
    else
        form.allOffClicked();
    const std::uint8_t byte = wantOn ? 255 : 0;
    if (!form.ended() && form.bank.lastByte() != byte) form.outputEdited(std::to_string(byte));
}

}  // namespace

bool applyControl(MainForm& form, const ControlCommand& command) {
    if (form.ended()) return false;
    using Kind = ControlCommand::Kind;
    const bool forChannel = command.kind == Kind::On || command.kind == Kind::Off ||
                            command.kind == Kind::Toggle || command.kind == Kind::Pulse;
    if (forChannel && !isChannelIndex(command.channel)) return false;
    switch (command.kind) {
        case Kind::On:
        case Kind::Off:
            setChannel(form, command.channel, command.kind == Kind::On);
            break;
        case Kind::Toggle:
            setChannel(form, command.channel, !cardHas(form, command.channel));
            break;
        case Kind::AllOn:
        case Kind::AllOff:
            setAll(form, command.kind == Kind::AllOn);
            break;
        case Kind::Output:
            form.outputEdited(command.text);
            break;
        case Kind::Pulse:
            if (!isPulseTime(command.milliseconds)) return false;
            return form.pulse(command.channel, static_cast<std::int32_t>(command.milliseconds));
        case Kind::Show:
            form.showClicked();
            break;
    }
    return true;
}

RelayState relayState(const MainForm& form) {
    RelayState state;
    state.output = form.bank.lastByte();
    for (int i = 0; i < kChannels; ++i) {
        state.on[i] = (state.output & (1U << i)) != 0;
        state.names[i] = form.txtName[i].text.get();
        state.trayNames[i] = channelNameOfTrayCaption(form.mnuChannelCaption[i].get());
    }
    state.card = form.cardWay.get();
    return state;
}

void watchRelayState(MainForm& form, const std::function<void()>& changed) {
    for (int i = 0; i < kChannels; ++i) {
        form.bank.chkChannel[i].observe([changed](const int&) { changed(); });
        // The name itself, not its caption: "" and "Kanal 3" read the same in the tray.
        form.txtName[i].text.observe([changed](const std::string&) { changed(); });
    }
    form.bank.txtOutput.observe([changed](const std::string&) { changed(); });
    form.cardWay.observe([changed](const CardWay&) { changed(); });
}

}  // namespace kw
