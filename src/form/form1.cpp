/*
 * Builds the main window out of its member controls, gives it its starting state, and supplies
 * small functions that work on a running Viewer. The constructor creates the controls under their
 * parents, then places them, fills in captions, lists and pictures, names them, and finally asks
 * for the starting folder, whose reply fills the drive, folder and file lists. The functions at
 * the end step through FILE2, write position counters from a list box, and move Image1 from the
 * scroll bar values and the pan ranges held in the viewer's state.
 */
#include "form1.h"

#include "form/design.h"
#include "resources/texts.h"

namespace plix {

// Members are built in the order the class declares them, not the order written here. form,
// Picture1 and Picture2 therefore have to be declared ahead of the controls that are handed their
// addresses.
Form1::Form1(IScheduler& sched, IFileQueries& files, const ITextMetrics& metrics,
             const BuiltInPictures& pictures)
    : Timer4("Timer4", &form, sched, 3000, false),
      Picture1("Picture1", &form),
      Command3_1("Command3", &Picture1, "位置読込", 1),
      Command3_0("Command3", &Picture1, "位置保存", 0),
      Drive1("Drive1", &Picture1, files),
      Dir1("Dir1", &Picture1, files),
      Timer3("Timer3", &form, sched, 1000, true),
      Timer2("Timer2", &form, sched, 80, true),
      Timer1("Timer1", &form, sched, 1, false),
      Picture2("Picture2", &form),
      VScroll2("VScroll2", &Picture2, true, 1, 100, 30),
      Command4("Command4", &Picture2, "勝手表示 ﾀｲﾏｰ→"),
      Command2("Command2", &Picture2, "製作"),
      FILE2("FILE2", &Picture2),
      jun("jun", &Picture2, "新しい順から"),
      Combo1("Combo1", &Picture2),
      AHO("AHO", &Picture2, "拡大する"),
      File1("File1", &Picture2),
      HScroll1("HScroll1", &Picture2, false, 0, 150, 0),
      VScroll1("VScroll1", &Picture2, true, 0, 210, 0),
      Command1("Command1", &Picture2, "戻る"),
      Label4("Label4", &Picture2, &metrics),
      Label3("Label3", &Picture2, &metrics),
      Label1("Label1", &Picture2, &metrics),
      Image2("Image2", &form),
      Label2("Label2", &form, &metrics),
      Image1("Image1", &form),
      aaa000("aaa000", "メニュー", 0, 0),
      eeeeee("eeeeee", "end", code(Key::F9), 1) {
    placeControls();
    setUpWindow(pictures);
    setUpControlPanel();
    setUpWindowItems(pictures);
    nameControls();
    // Comes last so that File1 already has its pattern when a listing can reach it.
    setUpStartingPlace(files);
}

// The volumes and the folder the viewer starts in are read, then shown: the
// drive list on the working folder's volume, the folder list on the working
// folder and the file list listing it, none raising Change.
void Form1::setUpStartingPlace(IFileQueries& files) {
    // Connected before the query goes out, so that the start of Dir1 in the reply finds File1
    // listening.
    Dir1.Started.connect([this] { File1.setListing(Dir1.path(), Dir1.entries()); });
    files.startingPlace(lifeline_.guard([this](StartingPlace p) {
        // Drive1 gets the volumes first because the next line moves them away; swapped, it could
        // be handed an emptied list.
        Drive1.start(p.volumes, p.workingFolder);
        Dir1.start(std::move(p.volumes), p.workingFolder);
    }));
}

// Every control where the design puts it, before a picture or a caption
// sizes it (the window's own place is its restored client area).
void Form1::placeControls() {
    for (const design::Placed& p : design::kPlaces) {
        // The index tells apart controls that share a name: Command3 with 1 goes to left 1200,
        // with 0 to left 120. A row that finds no control is skipped.
        if (Control* c = controlNamed(form, p.name, p.index))
            c->move(static_cast<float>(p.place.left), static_cast<float>(p.place.top),
                    static_cast<float>(p.place.width), static_cast<float>(p.place.height));
    }
}

void Form1::setUpWindow(const BuiltInPictures& pictures) {
    form.setCaption(texts::kDesignCaption);
    form.setStartsMaximised(true);
    form.setIcon(pictures.icon);
    form.addMenu(&aaa000);
    aaa000.addItem(&eeeeee);
}

void Form1::setUpControlPanel() {
    // FILE2 and File1 have the same corner in Picture2 (1320, 0), so hiding one leaves the other
    // in view.
    FILE2.setVisible(false);
    FILE2.addItem("FILE2");
    Combo1.setText("100%");
    for (const char* z : {"100%", "50%", "150%", "200%"}) Combo1.addItem(z);
    File1.setPattern(kPicturePattern);
    setUpControlPanelLabels();
}

void Form1::setUpControlPanelLabels() {
    // Label4 is not made to size itself here, so its caption is centred in the 855 by 255 twips
    // the design gives it.
    Label4.setAlignment(Align::Center);
    Label3.setCaption("300");
    Label3.setAutoSize(true);
    Label1.setCaption("filename");
    Label1.setFont({kJapaneseGothic, 9, true});
    Label1.setTransparent(true);
    Label1.setAutoSize(true);
}

void Form1::setUpWindowItems(const BuiltInPictures& pictures) {
    Image2.setVisible(false);
    Image2.setPicture(pictures.banner);
    Label2.setCaption("びゅわー");
    Label2.setBackColor(kBadgeGrey);
    Label2.setForeColor(rgb(255, 255, 255));
    Label2.setBorder(true);
    Label2.setFont({kJapaneseGothic, 11.25, true});
    Label2.setAutoSize(true);
    Image1.setPicture(pictures.startup);
}

// What a screen reader calls the controls whose own text does not say what
// they are (buttons and check boxes are called by their captions, the labels
// by their texts).
void Form1::nameControls() {
    form.setAccessibleName(texts::windowName(""));
    Picture1.setAccessibleName("フォルダーパネル");
    Drive1.setAccessibleName("ドライブ");
    Dir1.setAccessibleName("フォルダー");
    Picture2.setAccessibleName("操作パネル");
    VScroll2.setAccessibleName("間隔");
    FILE2.setAccessibleName("順番リスト");
    Combo1.setAccessibleName("拡大率");
    File1.setAccessibleName("ファイル一覧");
    HScroll1.setAccessibleName("横スクロール");
    VScroll1.setAccessibleName("縦スクロール");
    Label4.setAccessibleName("位置");
    Image2.setAccessibleName("製作者の表示");
    Label2.setAccessibleName("位置表示");
    Image1.setAccessibleName(texts::kNoPictureName);
}

namespace {
std::string counter(int a, int b) { return std::to_string(a) + "/" + std::to_string(b); }
}  // namespace

// The lambda copies index but refers to v, so the viewer must still exist whenever step() runs the
// choice.
void stepOrdered(Viewer& v, int index, int direction) {
    v.shown.step(direction, [&v, index] { v.form.FILE2.choose(index); });
}

// The first of 12 entries gives "1/12"; an index of -1 in an empty list would give "0/0".
std::string oneBasedCounter(const ListBox& l) { return counter(l.listIndex() + 1, l.listCount()); }
// Leaves entry 0 out of the total, which suits a list whose entry 0 is a heading: index 3 of 11
// entries gives "3/10".
std::string zeroBasedCounter(const ListBox& l) { return counter(l.listIndex(), l.listCount() - 1); }

// The offset comes from the scroll value and the range alone, never from the present left edge, so
// repeated calls do not add up.
void placePictureLeft(Viewer& v) {
    auto& f = v.form;
    f.Image1.setLeft(panOffset(f.HScroll1.value(), v.state.PanRangeX));
}
void placePictureTop(Viewer& v) {
    auto& f = v.form;
    f.Image1.setTop(panOffset(f.VScroll1.value(), v.state.PanRangeY));
}
void placePicture(Viewer& v) {
    // Needs its name: it lives to the end of the function and so spans both moves, while an
    // unnamed temporary would be gone before the first.
    const PictureView::Hold placing(v.form.Image1);
    placePictureLeft(v);
    placePictureTop(v);
}

}  // namespace plix
