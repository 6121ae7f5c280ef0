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

// Which control of the table an input comes from or a value goes to: one id for each name of
// the table (a control array shares its id; the index tells its elements apart). Spelt as the
// names, so that code reads as the table does; unlike a name, a mistyped id does not compile.
enum class ControlId {
    chkChannel,
    txtName,
    chkBlink,   // blink group 1
    chkBlink1,  // blink group 2
    Line1,
    cmdAllOn,
    cmdAllOff,
    cmdSetDefault,
    cmdChangeSymbol,
    cmdDeleteSymbol,
    Line2,
    Label1,
    txtPort,
    Line3,
    Label2,
    txtOutput,
    Line4,
    Label3,
    sldSpeed,  // blink group 1
    Label4,
    sldSpeed1,  // blink group 2
    picTray,
};

struct ControlSpec {
    ControlId id;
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
// The control of the table with this id and index; null when the table has none.
const ControlSpec* findControl(ControlId id, int index = -1);
// Labels, lines and the hidden picture box are passed over by the Tab key. The others are the
// controls that take input: each front end binds every one of them.
bool takesFocus(ControlKind kind);
// The channels' name fields are text fields that look and behave apart from the other two: no
// frame of their own, text from the left, a font of their own, a selection kept by the model.
bool isNameField(const ControlSpec& spec);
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
