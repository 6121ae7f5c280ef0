// The main window's controls as data: the one source both front ends build their windows from.
// Positions and sizes are twips from the client area's top-left corner; 15 twips to a pixel at
// 96 dpi.
#pragma once

#include <span>
#include <string_view>

namespace kw {

enum class ControlKind {
    ToggleButton,  // a check box drawn as a push button
    TextField,
    CheckBox,
    PushButton,
    Label,
    Line,  // left/top is one end, left+width/top+height the other
    Slider,
    PictureBox,  // never visible
};

struct ControlSpec {
    std::string_view name;  // chkChannel, txtName, ...
    int index;              // element of a control array, -1 for a single control
    ControlKind kind;
    std::string_view caption;
    int left, top, width, height;
    int focus;  // Tab index; labels and the picture box hold one but never take the focus
};

struct WindowSpec {
    std::string_view caption;
    int clientWidth, clientHeight;
};

inline constexpr WindowSpec kMainWindow{"Kanalwerk", 3615, 7935};
inline constexpr int kTwipsPerInch = 1440;

// Every control of the window, row by row from the top.
std::span<const ControlSpec> mainWindowControls();
// Labels, lines and the hidden picture box are passed over by the Tab key.
bool takesFocus(ControlKind kind);
// The controls that take the focus, in Tab order; the first gets it when the window opens.
std::span<const ControlSpec* const> focusOrder();

// A length in units of which `unitsPerInch` make an inch (twips 1440, points 72, HIMETRIC 2540,
// pixels of a 96-dpi screen 96) in device pixels at a given density, rounded to the nearest
// pixel: the one rounding of every length the window draws.
int unitsToPixels(double length, double unitsPerInch, double dotsPerInch);
// A length in pixels, as a fraction of pixels, rounded the same way.
int roundToPixels(double pixels);
// Twips to device pixels at a given density.
int twipsToPixels(int twips, double dotsPerInch);

}  // namespace kw
