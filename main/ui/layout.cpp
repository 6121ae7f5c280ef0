#include "main/ui/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "main/core/relay_bank.hpp"
#include "main/ui/names.hpp"
#include "main/ui/symbols.hpp"

namespace kw {
namespace {

std::vector<ControlSpec> buildControls() {
    std::vector<ControlSpec> c;
    using K = ControlKind;
    for (int i = 0; i < kChannels; ++i) {
        const int row = 600 * i;
        c.push_back(
            {"chkChannel", i, K::ToggleButton, kChannelNumbers[i], 120, 120 + row, 615, 615, i});
        c.push_back(
            {"txtName", i, K::TextField, kNamePlaceholder, 840, 165 + row, 2655, 285, 8 + i});
        c.push_back({"chkBlink", i, K::CheckBox, "Blinker 1", 840, 420 + row, 975, 255,
                     i < 2 ? 25 + i : 26 + i});
        c.push_back({"chkBlink1", i, K::CheckBox, "Blinker 2", 1920, 420 + row, 975, 255, 34 + i});
    }
    const ControlSpec rest[] = {
        {"Line1", -1, K::Line, "", 120, 5040, 3360, 0, -1},
        {"cmdAllOn", -1, K::PushButton, "Alle einschalten", 120, 5160, 1695, 375, 17},
        {"cmdAllOff", -1, K::PushButton, "Alle ausschalten", 1800, 5160, 1695, 375, 18},
        {"cmdSetDefault", -1, K::PushButton, "Als Standard festlegen", 120, 5520, 3375, 255, 16},
        {"cmdChangeSymbol", -1, K::PushButton, "Symbol ändern", 120, 5760, 1695, 255, 19},
        {"cmdDeleteSymbol", -1, K::PushButton, "Symbol löschen", 1800, 5760, 1695, 255, 20},
        {"Line2", -1, K::Line, "", 120, 6120, 3360, 0, -1},
        {"Label1", -1, K::Label, "Relaiskarten-Port:", 120, 6285, 1335, 255, 21},
        {"txtPort", -1, K::TextField, "378", 1440, 6240, 615, 285, 22},
        {"Line3", -1, K::Line, "", 2160, 6240, 0, 240, -1},
        {"Label2", -1, K::Label, "Ausgabe:", 2280, 6285, 735, 255, 23},
        {"txtOutput", -1, K::TextField, "0", 3000, 6240, 495, 285, 24},
        {"Line4", -1, K::Line, "", 120, 6600, 3360, 0, -1},
        {"Label3", -1, K::Label, "Blinkgeschwindigkeit 1:", 120, 6720, 1695, 255, 44},
        {"sldSpeed", -1, K::Slider, "", 120, 6960, 3375, 255, 42},
        {"Label4", -1, K::Label, "Blinkgeschwindigkeit 2:", 120, 7320, 1695, 255, 45},
        {"sldSpeed1", -1, K::Slider, "", 120, 7560, 3375, 255, 43},
        {"picTray", -1, K::PictureBox, "", 0, 0, 60, 60, 27},
    };
    c.insert(c.end(), std::begin(rest), std::end(rest));
    return c;
}

const std::vector<ControlSpec>& controls() {
    static const std::vector<ControlSpec> all = buildControls();
    return all;
}

}  // namespace

std::span<const ControlSpec> mainWindowControls() {
    return controls();
}

std::span<const ControlSpec* const> focusOrder() {
    static const std::vector<const ControlSpec*> order = [] {
        std::vector<const ControlSpec*> o;
        for (const auto& c : controls())
            if (takesFocus(c.kind)) o.push_back(&c);
        std::sort(o.begin(), o.end(), [](auto* a, auto* b) { return a->focus < b->focus; });
        return o;
    }();
    return order;
}

bool takesFocus(ControlKind kind) {
    return kind != ControlKind::Label && kind != ControlKind::Line &&
           kind != ControlKind::PictureBox;
}

int roundToPixels(double pixels) {
    return static_cast<int>(std::lround(pixels));
}

int unitsToPixels(double length, double unitsPerInch, double dotsPerInch) {
    return roundToPixels(length * dotsPerInch / unitsPerInch);
}

int twipsToPixels(int twips, double dotsPerInch) {
    return unitsToPixels(twips, kTwipsPerInch, dotsPerInch);
}

}  // namespace kw
