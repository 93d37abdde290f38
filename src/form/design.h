#pragma once
// The window's design: where each control stands in its container and how big
// it is, in twips (kTwipsPerPixel to a pixel at 96 dpi), one row per control.
// The window itself, Form1, gives its restored client area. Form1 places every
// control by this table; a label that sizes itself to its caption keeps only
// its corner from it.
#include <string_view>

namespace plix::design {

struct Place {
    int left, top, width, height;
};

// A control as the window names it: its name and its index in a control array
// (-1 when it is in none).
struct Placed {
    std::string_view name;
    int index;
    Place place;
};

inline constexpr Placed kPlaces[] = {
    {"Form1", -1, {1170, 1920, 7410, 5595}},

    // The folder panel and its controls.
    {"Picture1", -1, {0, 0, 2220, 2655}},
    {"Command3", 1, {1200, 2280, 855, 255}},  // restore
    {"Command3", 0, {120, 2280, 855, 255}},   // save
    {"Drive1", -1, {105, 105, 2010, 300}},
    {"Dir1", -1, {105, 420, 2010, 1920}},

    // The control panel and its controls.
    {"Picture2", -1, {3960, 0, 3405, 2085}},
    {"VScroll2", -1, {840, 0, 255, 1815}},
    {"Command4", -1, {0, 960, 855, 495}},
    {"Command2", -1, {0, 360, 855, 330}},
    {"FILE2", -1, {1320, 0, 1935, 960}},
    {"jun", -1, {1320, 1320, 1455, 255}},
    {"Combo1", -1, {2520, 960, 735, 300}},
    {"AHO", -1, {1320, 960, 1095, 255}},
    {"File1", -1, {1320, 0, 2010, 990}},
    {"HScroll1", -1, {0, 1800, 3345, 225}},
    {"VScroll1", -1, {1080, 0, 225, 1545}},
    {"Command1", -1, {0, 0, 855, 465}},
    {"Label4", -1, {0, 720, 855, 255}},
    {"Label3", -1, {120, 1560, 270, 180}},   // sizes itself to its caption
    {"Label1", -1, {1200, 1560, 780, 180}},  // sizes itself to its caption

    // On the window itself.
    {"Image2", -1, {1200, 3120, 3630, 1200}},  // the credits banner
    {"Label2", -1, {0, 0, 975, 285}},          // the position badge, sizes itself
    {"Image1", -1, {2205, 0, 2400, 2265}},     // the picture, beside the folder panel
};

// The row of the control of that name and index; nullptr when the design has none.
constexpr const Placed* find(std::string_view name, int index = -1) {
    for (const Placed& p : kPlaces)
        if (p.name == name && p.index == index) return &p;
    return nullptr;
}

// The control's place, read when the program is built: a control the design
// does not hold does not compile.
consteval Place placeOf(std::string_view name, int index = -1) { return find(name, index)->place; }

}  // namespace plix::design
