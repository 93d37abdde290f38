#include "form1.h"

#include "resources/texts.h"

namespace plix {

Form1::Form1(IScheduler& sched, const IFileSystem& files, const ITextMetrics& metrics,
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
      File1("File1", &Picture2, files),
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
    form.setCaption(texts::kDesignCaption);
    form.move(1170, 1920, 7410, 5595);  // the restored client area
    form.setStartsMaximised(true);
    form.setIcon(pictures.icon);
    form.addMenu(&aaa000);
    aaa000.addItem(&eeeeee);

    Picture1.move(0, 0, 2220, 2655);
    Command3_1.move(1200, 2280, 855, 255);
    Command3_0.move(120, 2280, 855, 255);
    Drive1.move(105, 105, 2010, 300);
    Dir1.move(105, 420, 2010, 1920);

    Picture2.move(3960, 0, 3405, 2085);
    VScroll2.move(840, 0, 255, 1815);
    Command4.move(0, 960, 855, 495);
    Command2.move(0, 360, 855, 330);
    FILE2.move(1320, 0, 1935, 960);
    FILE2.setVisible(false);
    FILE2.addItem("FILE2");
    jun.move(1320, 1320, 1455, 255);
    Combo1.move(2520, 960, 735, 300);
    Combo1.setText("100%");
    for (const char* z : {"100%", "50%", "150%", "200%"}) Combo1.addItem(z);
    AHO.move(1320, 960, 1095, 255);
    File1.move(1320, 0, 2010, 990);
    File1.setPattern(kPicturePattern);
    File1.setPath(Dir1.path());
    HScroll1.move(0, 1800, 3345, 225);
    VScroll1.move(1080, 0, 225, 1545);
    Command1.move(0, 0, 855, 465);
    Label4.move(0, 720, 855, 255);
    Label4.setAlignment(Align::Center);
    Label3.move(120, 1560, 270, 180);
    Label3.setCaption("300");
    Label3.setAutoSize(true);
    Label1.move(1200, 1560, 780, 180);
    Label1.setCaption("filename");
    Label1.setFont({kJapaneseGothic, 9, true});
    Label1.setTransparent(true);
    Label1.setAutoSize(true);

    Image2.move(1200, 3120, 3630, 1200);
    Image2.setVisible(false);
    Image2.setPicture(pictures.banner);
    Label2.move(0, 0, 975, 285);
    Label2.setCaption("びゅわー");
    Label2.setBackColor(kBadgeGrey);
    Label2.setForeColor(rgb(255, 255, 255));
    Label2.setBorder(true);
    Label2.setFont({kJapaneseGothic, 11.25, true});
    Label2.setAutoSize(true);
    Image1.move(2205, 0, 2400, 2265);
    Image1.setPicture(pictures.startup);
}

namespace {
std::string counter(int a, int b) { return std::to_string(a) + "/" + std::to_string(b); }
}  // namespace

std::string oneBasedCounter(const ListBox& l) { return counter(l.listIndex() + 1, l.listCount()); }
std::string zeroBasedCounter(const ListBox& l) { return counter(l.listIndex(), l.listCount() - 1); }

void placePictureLeft(Viewer& v) {
    auto& f = v.form;
    f.Image1.setLeft(static_cast<float>(-(static_cast<double>(f.HScroll1.value()) / 100.0 * v.state.PanRangeX)));
}
void placePictureTop(Viewer& v) {
    auto& f = v.form;
    f.Image1.setTop(static_cast<float>(-(static_cast<double>(f.VScroll1.value()) / 100.0 * v.state.PanRangeY)));
}

}  // namespace plix
