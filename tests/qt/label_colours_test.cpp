// A label's widget repaints its colours when the model's back colour, text
// colour or transparency changes, each of which it hears under its own tag.
#include <gtest/gtest.h>

#include <QLabel>

#include "form/form1.h"
#include "qt/widgets/qt_binding.h"
#include "support/test_viewer.h"

using namespace plix;

TEST(LabelColours, TheWidgetFollowsEachColourPropertyOfItsLabel) {
    test::TestServices s;
    BuiltInPictures pictures = test::testPictures();
    Form1 f{s.clock, s.queries, s.metrics, pictures};
    qt::WindowBinding window{f.form, s.exit};
    auto* label = dynamic_cast<QLabel*>(window.widgetOf(f.Label1));
    ASSERT_NE(label, nullptr);

    f.Label1.setForeColor(rgb(10, 20, 30));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(10, 20, 30));
    f.Label1.setTransparent(!f.Label1.transparent());
    EXPECT_EQ(label->autoFillBackground(), !f.Label1.transparent());
    f.Label1.setBackColor(rgb(200, 100, 0));
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(200, 100, 0));
    f.Label1.setTransparent(!f.Label1.transparent());
    EXPECT_EQ(label->autoFillBackground(), !f.Label1.transparent());
}
