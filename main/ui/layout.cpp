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
    using Id = ControlId;
    for (int i = 0; i < kChannels; ++i) {
        const int row = 600 * i;
        c.push_back({Id::chkChannel, "chkChannel", i, K::ToggleButton, kChannelNumbers[i], 120,
                     120 + row, 615, 615, i});
        c.push_back({Id::txtName, "txtName", i, K::TextField, kNamePlaceholder, 840, 165 + row,
                     2655, 285, 8 + i});
        c.push_back({Id::chkBlink, "chkBlink", i, K::CheckBox, "Blinker 1", 840, 420 + row, 975,
                     255, i < 2 ? 25 + i : 26 + i});
        c.push_back({Id::chkBlink1, "chkBlink1", i, K::CheckBox, "Blinker 2", 1920, 420 + row, 975,
                     255, 34 + i});
    }
    const ControlSpec rest[] = {
        {Id::Line1, "Line1", -1, K::Line, "", 120, 5040, 3360, 0, -1},
        {Id::cmdAllOn, "cmdAllOn", -1, K::PushButton, "Alle einschalten", 120, 5160, 1695, 375, 17},
        {Id::cmdAllOff, "cmdAllOff", -1, K::PushButton, "Alle ausschalten", 1800, 5160, 1695, 375,
         18},
        {Id::cmdSetDefault, "cmdSetDefault", -1, K::PushButton, "Als Standard festlegen", 120, 5520,
         3375, 255, 16},
        {Id::cmdChangeSymbol, "cmdChangeSymbol", -1, K::PushButton, "Symbol ändern", 120, 5760,
         1695, 255, 19},
        {Id::cmdDeleteSymbol, "cmdDeleteSymbol", -1, K::PushButton, "Symbol löschen", 1800, 5760,
         1695, 255, 20},
        {Id::Line2, "Line2", -1, K::Line, "", 120, 6120, 3360, 0, -1},
        {Id::Label1, "Label1", -1, K::Label, "Relaiskarten-Port:", 120, 6285, 1335, 255, 21},
        {Id::txtPort, "txtPort", -1, K::TextField, kInitialPort, 1440, 6240, 615, 285, 22},
        {Id::Line3, "Line3", -1, K::Line, "", 2160, 6240, 0, 240, -1},
        {Id::Label2, "Label2", -1, K::Label, "Ausgabe:", 2280, 6285, 735, 255, 23},
        {Id::txtOutput, "txtOutput", -1, K::TextField, "0", 3000, 6240, 495, 285, 24},
        {Id::Line4, "Line4", -1, K::Line, "", 120, 6600, 3360, 0, -1},
        {Id::Label3, "Label3", -1, K::Label, "Blinkgeschwindigkeit 1:", 120, 6720, 1695, 255, 44},
        {Id::sldSpeed, "sldSpeed", -1, K::Slider, "", 120, 6960, 3375, 255, 42},
        {Id::Label4, "Label4", -1, K::Label, "Blinkgeschwindigkeit 2:", 120, 7320, 1695, 255, 45},
        {Id::sldSpeed1, "sldSpeed1", -1, K::Slider, "", 120, 7560, 3375, 255, 43},
        {Id::picTray, "picTray", -1, K::PictureBox, "", 0, 0, 60, 60, 27},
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
        // Taken by reference, because the address kept must be that of the table's element and not
        // of a loop copy.
        for (const auto& c : controls())
            if (takesFocus(c.kind)) o.push_back(&c);
        // std::sort does not keep the order of equal elements, so controls that take the focus
        // need distinct Tab indexes.
        std::sort(o.begin(), o.end(), [](auto* a, auto* b) { return a->focus < b->focus; });
        return o;
    }();
    return order;
}

const ControlSpec* findControl(ControlId id, int index) {
    const auto& all = controls();
    const auto it = std::find_if(all.begin(), all.end(), [id, index](const ControlSpec& c) {
        return c.id == id && c.index == index;
    });
    return it == all.end() ? nullptr : &*it;
}

bool isNameField(const ControlSpec& spec) {
    return spec.id == ControlId::txtName;
}

// Works by exclusion: a new ControlKind takes the focus unless it is added here.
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
