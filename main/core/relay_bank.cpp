#include "main/core/relay_bank.hpp"

#include "main/text/number.hpp"
#include "main/text/utf8.hpp"

namespace kw {

RelayBank::RelayBank(PortService& port, TimerService& timers)
    : timBlink(timers), timBlink1(timers), port_(port) {
    for (int i = 0; i < kChannels; ++i)
        chkChannel[i].onChange([this, i] { ChannelChanged(i); });
    txtOutput.onChange([this] {
        if (const auto byte = toByte(NumberFromText(txtOutput.get()))) lastByte_ = *byte;
        WritePort();
    });
}

void RelayBank::ChannelChanged(int index) {
    // A text that holds no byte (300, -1, beyond 32 bits) was never written: working on it would
    // switch relays nobody touched at the next write. The channel works on the byte the card
    // has instead, so it switches exactly its own relay and the text holds a byte again.
    const auto typed = toByte(NumberFromText(txtOutput.get()));
    const std::int32_t v = typed ? *typed : lastByte_;
    const std::int32_t bit = std::int32_t{1} << index;
    std::int32_t r;
    if (chkChannel[index] == 1) {
        mnuChannelChecked[index] = true;
        r = v | bit;
    } else {
        mnuChannelChecked[index] = false;
        r = v & (255 - bit);
    }
    txtOutput = std::to_string(r);
    timBlink.enabled = true;
    timBlink1.enabled = true;
}

void RelayBank::WritePort() {
    const double address = NumberFromText("&H" + txtPort.get());
    const auto value = toByte(NumberFromText(txtOutput.get()));
    const auto address32 = toInt32(address);
    // An output that is no byte, or an address beyond 32 bits, writes nothing: the card keeps
    // its last byte rather than receiving one the user did not ask for. Such an address is the
    // stored or typed port text, which the user must learn of to mend it.
    if (!address32) {
        reportPortText();
        return;
    }
    if (!value) return;
    port_.writePort(*address32, *value);
}

std::string RelayBank::outputToHandOver(std::uint8_t leftOut) const {
    // Digits alone: whatever else the field holds ("1 2", "5 NOHIDE", a quote) would become
    // words of the restart's command line, and the restart applies the same byte either way.
    return std::to_string(lastByte_ & ~unsigned{leftOut});
}

void RelayBank::reportPortText() {
    const std::string& text = txtPort.get();
    if (!report_ || text == reportedPort_) return;
    reportedPort_ = text;
    // A pasted text may be long: its first characters say enough.
    constexpr std::size_t kShown = 32;
    std::string shown = text;
    if (const Utf8Cut cut = utf8Cut(text, kShown); cut.bytes < text.size())
        shown = text.substr(0, cut.bytes) + "…";
    report_->report("Die Portadresse „" + shown +
                    "“ passt nicht in 32 Bit; an die Relaiskarte wird nichts geschrieben. Ins "
                    "Feld „Relaiskarten-Port:“ gehört die Adresse der Karte in "
                    "Hexadezimalziffern, etwa 378.");
}

void RelayBank::ToggleChannel(int index) {
    chkChannel[index] = 1 - chkChannel[index].get();
}

void RelayBank::allOn() {
    for (auto& channel : chkChannel)
        channel = 1;
}

void RelayBank::allOff() {
    for (auto& channel : chkChannel)
        channel = 0;
    timBlink.enabled = false;
    timBlink1.enabled = false;
}

}  // namespace kw
