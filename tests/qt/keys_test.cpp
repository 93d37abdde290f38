// Qt's keys as the window's key codes.
#include <gtest/gtest.h>

#include "platform/qt/qt_keys.h"

using plix::qt::keyCode;

namespace {

struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int code;
};

constexpr auto kNone = Qt::NoModifier;
constexpr auto kPad = Qt::KeypadModifier;

}  // namespace

TEST(KeyCode, MapsQtKeysToTheWindowsKeyCodes) {
    const KeyCase table[] = {
        // Cursor and page keys, on their own block and on the keypad with Num Lock off.
        {Qt::Key_Left, kNone, 37},     {Qt::Key_Up, kNone, 38},        {Qt::Key_Right, kNone, 39},
        {Qt::Key_Down, kNone, 40},     {Qt::Key_PageUp, kNone, 33},    {Qt::Key_PageDown, kNone, 34},
        {Qt::Key_End, kNone, 35},      {Qt::Key_Home, kNone, 36},      {Qt::Key_Insert, kNone, 45},
        {Qt::Key_Delete, kNone, 46},   {Qt::Key_Left, kPad, 37},       {Qt::Key_PageDown, kPad, 34},
        {Qt::Key_Insert, kPad, 45},    {Qt::Key_End, kPad, 35},        {Qt::Key_Delete, kPad, 46},
        {Qt::Key_Clear, kPad, 12},
        // The keypad with Num Lock on.
        {Qt::Key_0, kPad, 96},         {Qt::Key_1, kPad, 97},          {Qt::Key_9, kPad, 105},
        {Qt::Key_Asterisk, kPad, 106}, {Qt::Key_Plus, kPad, 107},      {Qt::Key_Minus, kPad, 109},
        {Qt::Key_Period, kPad, 110},   {Qt::Key_Slash, kPad, 111},     {Qt::Key_Enter, kPad, 13},
        // Digits and letters of the main keyboard, whatever the modifiers.
        {Qt::Key_0, kNone, 48},        {Qt::Key_9, kNone, 57},         {Qt::Key_A, kNone, 65},
        {Qt::Key_S, kNone, 83},        {Qt::Key_T, Qt::ShiftModifier, 84}, {Qt::Key_Z, Qt::ControlModifier, 90},
        {Qt::Key_Minus, kNone, 189},   {Qt::Key_Period, kNone, 190},
        // Function and other keys.
        {Qt::Key_F1, kNone, 112},      {Qt::Key_F9, kNone, 120},       {Qt::Key_F12, kNone, 123},
        {Qt::Key_Return, kNone, 13},   {Qt::Key_Escape, kNone, 27},    {Qt::Key_Space, kNone, 32},
        {Qt::Key_Backspace, kNone, 8}, {Qt::Key_Tab, kNone, 9},        {Qt::Key_Shift, Qt::ShiftModifier, 16},
        // Keys without a code.
        {Qt::Key_Eacute, kNone, 0},    {Qt::Key_VolumeUp, kNone, 0},
    };
    for (const KeyCase& k : table) {
        SCOPED_TRACE("Qt key " + std::to_string(k.qtKey) + " modifiers " + std::to_string(k.modifiers.toInt()));
        EXPECT_EQ(keyCode(k.qtKey, k.modifiers), k.code);
    }
}

TEST(KeyCode, ShiftStateAddsShiftCtrlAlt) {
    EXPECT_EQ(plix::qt::shiftState(Qt::NoModifier), 0);
    EXPECT_EQ(plix::qt::shiftState(Qt::KeypadModifier), 0);
    EXPECT_EQ(plix::qt::shiftState(Qt::ShiftModifier | Qt::AltModifier), 5);
    EXPECT_EQ(plix::qt::shiftState(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 7);
}

TEST(KeyCode, MenuShortcutOfAKeyCode) {
    EXPECT_EQ(plix::qt::shortcutOf(120), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(plix::qt::shortcutOf(46), QKeySequence(Qt::Key_Delete));
    EXPECT_TRUE(plix::qt::shortcutOf(0).isEmpty());
}
