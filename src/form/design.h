#pragma once
// The window's design: where each control stands in its container and how big
// it is, in twips (15 to a pixel at 96 dpi). The window itself, Form1, gives
// its restored client area.
namespace plix::design {

struct Place {
    int left, top, width, height;
};

inline constexpr int kTwipsPerPixel = 15;

inline constexpr Place Form1{1170, 1920, 7410, 5595};

// The folder panel and its controls.
inline constexpr Place Picture1{0, 0, 2220, 2655};
inline constexpr Place Command3_1{1200, 2280, 855, 255};  // restore
inline constexpr Place Command3_0{120, 2280, 855, 255};   // save
inline constexpr Place Drive1{105, 105, 2010, 300};
inline constexpr Place Dir1{105, 420, 2010, 1920};

// The control panel and its controls.
inline constexpr Place Picture2{3960, 0, 3405, 2085};
inline constexpr Place VScroll2{840, 0, 255, 1815};
inline constexpr Place Command4{0, 960, 855, 495};
inline constexpr Place Command2{0, 360, 855, 330};
inline constexpr Place FILE2{1320, 0, 1935, 960};
inline constexpr Place jun{1320, 1320, 1455, 255};
inline constexpr Place Combo1{2520, 960, 735, 300};
inline constexpr Place AHO{1320, 960, 1095, 255};
inline constexpr Place File1{1320, 0, 2010, 990};
inline constexpr Place HScroll1{0, 1800, 3345, 225};
inline constexpr Place VScroll1{1080, 0, 225, 1545};
inline constexpr Place Command1{0, 0, 855, 465};
inline constexpr Place Label4{0, 720, 855, 255};
inline constexpr Place Label3{120, 1560, 270, 180};  // sizes itself to its caption
inline constexpr Place Label1{1200, 1560, 780, 180};  // sizes itself to its caption

// On the window itself.
inline constexpr Place Image2{1200, 3120, 3630, 1200};  // the credits banner
inline constexpr Place Label2{0, 0, 975, 285};          // the position badge, sizes itself
inline constexpr Place Image1{2205, 0, 2400, 2265};     // the picture, beside the folder panel

// Every place by its control's name (Command3's two as Command3_0, Command3_1).
struct Named {
    const char* name;
    Place place;
};

inline constexpr Named kPlaces[] = {
    {"Form1", Form1},       {"Picture1", Picture1}, {"Command3_1", Command3_1}, {"Command3_0", Command3_0},
    {"Drive1", Drive1},     {"Dir1", Dir1},         {"Picture2", Picture2},     {"VScroll2", VScroll2},
    {"Command4", Command4}, {"Command2", Command2}, {"FILE2", FILE2},           {"jun", jun},
    {"Combo1", Combo1},     {"AHO", AHO},           {"File1", File1},           {"HScroll1", HScroll1},
    {"VScroll1", VScroll1}, {"Command1", Command1}, {"Label4", Label4},         {"Label3", Label3},
    {"Label1", Label1},     {"Image2", Image2},     {"Label2", Label2},         {"Image1", Image1},
};

}  // namespace plix::design
