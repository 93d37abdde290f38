#pragma once
// The main window's controls with their design values, and the viewer state.
#include <string>

#include "form/shown_picture.h"
#include "controls/controls.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "platform/utf8.h"

namespace plix {

// The pictures compiled into the program, decoded once at start-up.
struct BuiltInPictures {
    PicturePtr icon, startup, banner, placeholder;
};

inline constexpr Colour kBadgeGrey = 0x00404040;
inline constexpr Colour kBadgeBlue = rgb(0, 0, 200);
inline constexpr const char* kPicturePattern = "*.ico;*.bmp;*.jpg;*.jpeg;*.gif;*.acg";
inline constexpr const char* kJapaneseGothic = "ＭＳ Ｐゴシック";

// Members are declared in the order the window defines its controls, so each
// container holds its children in that order (an earlier one drawn above a
// later one).
class Form1 {
public:
    Form1(IScheduler& scheduler, IFileQueries& files, const ITextMetrics& metrics,
          const BuiltInPictures& pictures);

    Window form{"Form1"};
    Timer Timer4;
    Panel Picture1;    // the folder panel
    Button Command3_1; // Command3(1), restore
    Button Command3_0; // Command3(0), save
    DriveList Drive1;
    FolderList Dir1;
    Timer Timer3, Timer2, Timer1;
    Panel Picture2;    // the control panel
    ScrollBar VScroll2;
    Button Command4, Command2;
    ListBox FILE2;     // the ordered list
    CheckBox jun;      // newest first
    ComboBox Combo1;   // zoom field
    CheckBox AHO;      // zoom on
    FileList File1;    // the plain file list
    ScrollBar HScroll1, VScroll1;
    Button Command1;
    Label Label4, Label3, Label1;
    PictureView Image2; // credits banner
    Label Label2;       // position badge
    PictureView Image1; // the picture
    MenuItem aaa000, eeeeee;

    Button& Command3(int index) { return index == 0 ? Command3_0 : Command3_1; }

private:
    // The design values: the places first, then the rest container by
    // container, in the window's order.
    void placeControls();
    void setUpWindow(const BuiltInPictures& pictures);
    void setUpControlPanel();
    void setUpControlPanelLabels();
    void setUpWindowItems(const BuiltInPictures& pictures);
    void setUpStartingPlace(IFileQueries& files);
    void nameControls();
    Lifeline lifeline_;
};

// What the viewer keeps outside its controls.
struct ViewerState {
    std::string CurFolder;
    std::string CurName;
    float PanRangeX = 0;
    float PanRangeY = 0;
    float CreditSpeed = 0;
    std::string MarqueeText;  // UTF-8
    utf8::IndexedText MarqueeChars;  // MarqueeText's characters, indexed again when it changes
    float MarqueeStep = 0;
};

// Everything an operation works on: the services, the window and the state.
struct Viewer {
    Viewer(const Services& s, BuiltInPictures p)
        : services(s), pictures(std::move(p)), form(s.scheduler, s.files, s.metrics, pictures),
          shown(s, form.Image1), folderTimes(s.files) {}
    Services services;
    BuiltInPictures pictures;
    Form1 form;
    ViewerState state;
    ShownPicture shown;   // the picture on show: its store, its animation, the way through the list
    Awaited folderTimes;  // the times a folder change still waits for
    Lifeline lifeline;    // for the answers of the other services
};

// One step through the ordered list: its entry at index is chosen, which opens
// it once, and what is read ahead follows the step's way (+1 forwards, -1
// backwards), whatever else opens on the way.
void stepOrdered(Viewer& v, int index, int direction);

// The badge's two counter formats, over the list's index and count.
std::string oneBasedCounter(const ListBox& list);   // index+1 "/" count
std::string zeroBasedCounter(const ListBox& list);  // index "/" count-1

// Image1 at the pan bars' percentages of the pan ranges; Left first, then Top.
void placePictureLeft(Viewer& v);
void placePictureTop(Viewer& v);
void placePicture(Viewer& v);  // both at once: the picture moves once

}  // namespace plix
