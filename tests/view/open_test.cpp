// Opening the selected entry of the plain file list and of the ordered list.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "support/test_viewer.h"

using namespace plix;
using plix::test::TestViewer;

namespace {

// A viewer started in `folder`, whose named pictures decode at 200 x 100
// unless they are listed as undecodable.
void startIn(TestViewer& t, const std::string& folder, const std::vector<std::string>& names,
             const std::vector<std::string>& undecodable = {}) {
    for (const std::string& n : names) {
        std::string path = folder == "/" ? "/" + n : folder + "/" + n;
        t.s.files.addFile(path);
        bool bad = false;
        for (const std::string& u : undecodable) bad = bad || u == n;
        if (!bad) t.s.decoder.addPicture(path, 200, 100);
    }
    if (folder != "/") t.s.files.addFolder(folder);
    t.s.files.setWorkingFolder(folder);
    t.start(800 * 15, 600 * 15);
}

}  // namespace

TEST(OpenFromFileList, ShowsThePictureNameHelpTextAndBadge) {
    TestViewer t;
    startIn(t, "/", {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
    Form1& f = t.form();
    t.state().MarqueeStep = 37;
    ASSERT_TRUE(f.Picture1.visible());
    f.File1.setListIndex(0);

    ASSERT_FALSE(t.s.decoder.opened.empty());
    EXPECT_EQ(t.s.decoder.opened.back(), "/a.bmp");  // the root is not doubled
    EXPECT_EQ(t.state().CurFolder, "/");
    EXPECT_EQ(t.state().CurName, "a.bmp");
    EXPECT_EQ(f.Label1.caption(), "a.bmp");
    ASSERT_TRUE(f.Image1.picture());
    EXPECT_EQ(f.Image1.picture()->width(), 200);
    EXPECT_FLOAT_EQ(f.Image1.width(), 3000);
    EXPECT_FLOAT_EQ(f.Image1.height(), 1500);
    EXPECT_EQ(t.state().MarqueeText, texts::helpTextA());
    EXPECT_EQ(t.state().MarqueeStep, 37);  // the marquee carries on from where it was
    EXPECT_EQ(f.Label2.caption(), "1/5");
    EXPECT_EQ(f.Label4.caption(), "1/5");
    EXPECT_TRUE(f.Label2.visible());
    EXPECT_FALSE(f.Picture1.visible());
    EXPECT_TRUE(f.Picture2.visible());

    // A screen reader hears the window and the picture named for the file,
    // whatever the title shows as it scrolls.
    EXPECT_EQ(f.Image1.accessibleName(), "a.bmp");
    EXPECT_EQ(f.form.accessibleName(), "PLIX — a.bmp");
    const std::string caption = f.form.caption();
    t.s.clock.advance(800);
    EXPECT_NE(f.form.caption(), caption);
    EXPECT_EQ(f.form.accessibleName(), "PLIX — a.bmp");

    // The control panel is left as it is, hidden or shown.
    f.Picture2.setVisible(false);
    f.File1.setListIndex(4);
    EXPECT_EQ(t.s.decoder.opened.back(), "/e.bmp");
    EXPECT_EQ(f.Label4.caption(), "5/5");
    EXPECT_FALSE(f.Picture2.visible());
}

TEST(OpenFromOrderedList, UsesTheFileListsFolderAndTheSecondHelpText) {
    TestViewer t;
    startIn(t, "/p/x", {"a.jpg", "b.gif", "c.bmp"});
    Form1& f = t.form();
    f.FILE2.setItems({"c.bmp", "a.jpg", "b.gif"});
    f.FILE2.setListIndex(1);
    EXPECT_EQ(t.s.decoder.opened.back(), "/p/x/a.jpg");
    EXPECT_EQ(t.state().CurFolder, "/p/x");
    EXPECT_EQ(t.state().CurName, "a.jpg");
    EXPECT_EQ(f.Label1.caption(), "a.jpg");
    EXPECT_EQ(t.state().MarqueeText, texts::helpTextB());
    EXPECT_EQ(f.Label2.caption(), "2/3");
    EXPECT_EQ(f.Label4.caption(), "2/3");
    EXPECT_FALSE(f.Picture1.visible());
}

TEST(OpenFromOrderedList, NothingSelectedDoesNothing) {
    TestViewer t;
    startIn(t, "/p", {"a.jpg"});
    Form1& f = t.form();
    f.FILE2.setItems({"a.jpg"});
    const auto opened = t.s.decoder.opened.size();
    const PicturePtr before = f.Image1.picture();
    f.FILE2.Click.emit();
    EXPECT_EQ(t.s.decoder.opened.size(), opened);
    EXPECT_EQ(f.Image1.picture(), before);
    EXPECT_EQ(t.state().CurName, "");
    EXPECT_EQ(f.Label1.caption(), "filename");
    EXPECT_EQ(t.state().MarqueeText, texts::introText());
    EXPECT_TRUE(f.Picture1.visible());
}

TEST(OpenFromFileList, AFileThatCannotBeDecodedShowsThePlaceholder) {
    TestViewer t;
    startIn(t, "/p", {"bad.gif", "good.bmp"}, {"bad.gif"});
    Form1& f = t.form();
    f.File1.setListIndex(0);
    ASSERT_EQ(f.File1.fileName(), "bad.gif");
    EXPECT_EQ(t.s.decoder.opened.back(), "/p/bad.gif");
    EXPECT_EQ(f.Image1.picture(), t.viewer().pictures.placeholder);
    EXPECT_FLOAT_EQ(f.Image1.width(), 160 * 15);  // the placeholder's own size
    EXPECT_EQ(t.state().CurName, "bad.gif");
    EXPECT_EQ(f.Label1.caption(), "bad.gif");
    EXPECT_EQ(t.state().MarqueeText, texts::helpTextA());
    EXPECT_EQ(f.Label2.caption(), "1/2");
    EXPECT_FALSE(f.Picture1.visible());
    // The next good file replaces it.
    f.File1.setListIndex(1);
    EXPECT_EQ(f.Image1.picture()->width(), 200);
}

TEST(OpenAgain, TheSameUnchangedFileIsNotDecodedTwice) {
    TestViewer t;
    startIn(t, "/p", {"a.jpg", "b.jpg"});
    Form1& f = t.form();
    auto decodes = [&] { return t.s.decoder.opened.size(); };
    f.File1.setListIndex(0);
    ASSERT_EQ(decodes(), 1u);
    const PicturePtr first = f.Image1.picture();
    f.File1.Click.emit();  // the same entry again
    EXPECT_EQ(decodes(), 1u);
    EXPECT_EQ(f.Image1.picture(), first);
    EXPECT_EQ(f.Label2.caption(), "1/2");  // the rest of the open runs as ever
    t.s.files.setTime("/p/a.jpg", 5);     // changed on disk: decoded anew
    f.File1.Click.emit();
    EXPECT_EQ(decodes(), 2u);
    f.File1.setListIndex(1);
    f.File1.setListIndex(0);  // another picture came between
    EXPECT_EQ(decodes(), 4u);
}

TEST(OpenAgain, APictureThatFailedIsTriedAgain) {
    TestViewer t;
    startIn(t, "/p", {"bad.gif"}, {"bad.gif"});
    Form1& f = t.form();
    f.File1.setListIndex(0);
    f.File1.Click.emit();
    EXPECT_EQ(t.s.decoder.opened.size(), 2u);
    EXPECT_EQ(f.Image1.picture(), t.viewer().pictures.placeholder);
}

TEST(OpenAgain, AFailureKeepsTheDecodersReasonAndWhetherItIsTriedAgain) {
    struct Case {
        const char* name;
        bool loaderFails;  // the file opens, but the loader's decode finds no picture in it
        std::optional<std::string> reason;
        long loads;  // after the second open
    };
    const Case cases[] = {
        {"gone.gif", false, "unknown file", 2},  // it could not be opened: tried again
        {"bad.gif", true, "not a picture", 1},   // it holds no picture: taken as it is
        {"good.bmp", false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewer t;
        startIn(t, "/p", {"bad.gif", "gone.gif", "good.bmp"}, {"gone.gif"});
        Form1& f = t.form();
        const PictureStore& store = t.viewer().shown.store();
        const std::string path = std::string("/p/") + c.name;
        const auto& items = f.File1.items();
        const auto at = std::find(items.begin(), items.end(), c.name);
        ASSERT_NE(at, items.end());
        t.s.loader.hold(c.loaderFails);
        f.File1.setListIndex(static_cast<int>(at - items.begin()));
        if (c.loaderFails) t.s.loader.fail(path);
        EXPECT_EQ(store.state(path), c.reason ? PictureState::Failed : PictureState::Loaded);
        EXPECT_EQ(store.failure(path), c.reason);
        t.s.loader.hold(false);
        f.File1.Click.emit();
        EXPECT_EQ(std::count(t.s.loader.started.begin(), t.s.loader.started.end(), path), c.loads);
        EXPECT_EQ(store.failure(path), c.reason);
        EXPECT_EQ(f.Image1.picture() == t.viewer().pictures.placeholder, c.reason.has_value());
    }
}

TEST(OpenAgain, EachSlideshowStepDecodesItsPictureOnce) {
    TestViewer t;
    startIn(t, "/p", {"a.jpg", "b.jpg", "c.jpg"});
    Form1& f = t.form();
    f.Dir1.openRow(0);  // up to the root and back: a folder change fills the ordered list
    f.Dir1.openRow(1);
    ASSERT_EQ(f.FILE2.listCount(), 3);
    f.Command4.click();
    const auto before = t.s.decoder.opened.size();
    // Switching on showed a.jpg, which the first step shows again; then b.jpg and c.jpg.
    t.s.clock.advance(3 * 3000);
    EXPECT_EQ(t.s.decoder.opened.size() - before, 2u);
    EXPECT_EQ(t.s.decoder.opened.back(), "/p/c.jpg");
}
