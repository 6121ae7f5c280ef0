#include "main/app/card_notice.hpp"

#include "main/text/shown_text.hpp"
#include "main/ui/layout.hpp"

namespace kw {
namespace {

constexpr std::string_view kNoStandby = "Relais nach Standby nicht wiederhergestellt";
constexpr std::size_t kShownNameLength = 40;

}  // namespace

bool relaysDriven(const CardWay& way) {
    return way.kind == CardWay::Kind::Hardware || way.kind == CardWay::Kind::SimulatedAsked;
}

std::string cardNotice(const CardWay& way) {
    switch (way.kind) {
        case CardWay::Kind::SimulatedNoPort:
            return "Relais nicht geschaltet (kein Parallelport)";
        case CardWay::Kind::Unchosen:
            return "Relais nicht geschaltet (keine gültige Portadresse)";
        case CardWay::Kind::Hardware:
        case CardWay::Kind::SimulatedAsked:
            break;
    }
    return {};
}

bool lastingNotice(const LastingState& state) {
    return !relaysDriven(state.card) || !state.standbyHandled;
}

std::string captionWithNotice(const LastingState& state) {
    std::string notice = cardNotice(state.card);
    // Relays not switched at all matter more than relays not brought back.
    if (notice.empty() && !state.standbyHandled) notice = kNoStandby;
    std::string caption(kMainWindow.caption);
    if (!notice.empty()) caption += " – " + notice;
    return caption;
}

std::string titleWithNotice(const LastingState& state) {
    std::string title(kMainWindow.caption);
    const bool card = !relaysDriven(state.card);
    if (card) title += " ohne Karte";
    if (!state.standbyHandled) title += card ? " und Ruhewacht" : " ohne Ruhewacht";
    return title;
}

std::string trayTip(const LastingState& state,
                    const std::array<std::string, kChannels>& namesOfChannelsOn) {
    std::string tip = captionWithNotice(state);
    if (!relaysDriven(state.card) && !state.standbyHandled) {
        tip += '\n';
        tip += kNoStandby;
    }
    std::string on;
    for (const std::string& name : namesOfChannelsOn) {
        if (name.empty()) continue;
        on += on.empty() ? "An: " : ", ";
        on += shownText(name, kShownNameLength);
    }
    if (!on.empty()) tip += '\n' + on;
    return tip;
}

}  // namespace kw
