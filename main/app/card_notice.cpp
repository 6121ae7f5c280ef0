#include "main/app/card_notice.hpp"

#include "main/ui/layout.hpp"

namespace kw {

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

std::string captionWithNotice(const CardWay& way) {
    const std::string notice = cardNotice(way);
    std::string caption(kMainWindow.caption);
    // Short enough for the 63 characters of the icon's record.
    if (!notice.empty()) caption += " – " + notice;
    return caption;
}

std::string titleWithNotice(const CardWay& way) {
    std::string title(kMainWindow.caption);
    if (!relaysDriven(way)) title += " ohne Karte";
    return title;
}

}  // namespace kw
