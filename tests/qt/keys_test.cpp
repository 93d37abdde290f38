// Qt's keys as the window's key codes.
#include <gtest/gtest.h>

#include <utility>

#include "platform/keys.h"
#include "platform/qt/services/qt_keys.h"

using plix::Key;
using plix::qt::keyCode;

namespace {

// One row of the mapping test: qtKey and modifiers go through keyCode, and the result must equal
// code(key). Both sides of that comparison depend on the Key values, so a wrong number there would
// pass unnoticed; the second test therefore pins code() to literal numbers, and the third goes
// back from a code to a shortcut.
struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    Key key;
};

constexpr auto kNone = Qt::NoModifier;
// Qt reports a keypad key with the same key value as its main-keyboard twin, and only this
// modifier tells them apart: Key_0 alone must give D0 (48), with it Pad0 (96). Cursor keys must
// ignore it, so Key_Left gives 37 either way.
constexpr auto kPad = Qt::KeypadModifier;

}  // namespace

TEST(KeyCode, MapsQtKeysToTheWindowsKeyCodes) {
    const KeyCase table[] = {
        // Cursor and page keys, on their own block and on the keypad with Num Lock off.
        {Qt::Key_Left, kNone, Key::Left},        {Qt::Key_Up, kNone, Key::Up},            {Qt::Key_Right, kNone, Key::Right},
        {Qt::Key_Down, kNone, Key::Down},        {Qt::Key_PageUp, kNone, Key::PageUp},    {Qt::Key_PageDown, kNone, Key::PageDown},
        {Qt::Key_End, kNone, Key::End},          {Qt::Key_Home, kNone, Key::Home},        {Qt::Key_Insert, kNone, Key::Insert},
        {Qt::Key_Delete, kNone, Key::Delete},    {Qt::Key_Left, kPad, Key::Left},         {Qt::Key_PageDown, kPad, Key::PageDown},
        {Qt::Key_Insert, kPad, Key::Insert},     {Qt::Key_End, kPad, Key::End},           {Qt::Key_Delete, kPad, Key::Delete},
        {Qt::Key_Clear, kPad, Key::Clear},
        // The keypad with Num Lock on.
        {Qt::Key_0, kPad, Key::Pad0},            {Qt::Key_1, kPad, Key::Pad1},            {Qt::Key_9, kPad, Key::Pad9},
        {Qt::Key_Asterisk, kPad, Key::PadMultiply}, {Qt::Key_Plus, kPad, Key::PadAdd},       {Qt::Key_Minus, kPad, Key::PadSubtract},
        {Qt::Key_Period, kPad, Key::PadDecimal}, {Qt::Key_Slash, kPad, Key::PadDivide},   {Qt::Key_Enter, kPad, Key::Enter},
        // Digits and letters of the main keyboard, whatever the modifiers.
        {Qt::Key_0, kNone, Key::D0},             {Qt::Key_9, kNone, Key::D9},             {Qt::Key_A, kNone, Key::A},
        {Qt::Key_S, kNone, Key::S},              {Qt::Key_T, Qt::ShiftModifier, Key::T},  {Qt::Key_Z, Qt::ControlModifier, Key::Z},
        {Qt::Key_Minus, kNone, Key::Minus},      {Qt::Key_Period, kNone, Key::Period},
        // Function and other keys.
        {Qt::Key_F1, kNone, Key::F1},            {Qt::Key_F9, kNone, Key::F9},            {Qt::Key_F12, kNone, Key::F12},
        {Qt::Key_Return, kNone, Key::Enter},     {Qt::Key_Escape, kNone, Key::Esc},       {Qt::Key_Space, kNone, Key::Space},
        {Qt::Key_Backspace, kNone, Key::Backspace}, {Qt::Key_Tab, kNone, Key::Tab},          {Qt::Key_Shift, Qt::ShiftModifier, Key::Shift},
        // Keys without a code.
        {Qt::Key_Eacute, kNone, Key::None},      {Qt::Key_VolumeUp, kNone, Key::None},
    };
    for (const KeyCase& k : table) {
        // A failed EXPECT_EQ does not end the loop, and its message holds only the two codes, so
        // the trace names the row.
        SCOPED_TRACE("Qt key " + std::to_string(k.qtKey) + " modifiers " + std::to_string(k.modifiers.toInt()));
        EXPECT_EQ(keyCode(k.qtKey, k.modifiers), code(k.key));
    }
}

TEST(KeyCode, TheWindowsCodesAreTheClassicOnes) {
    // Runs are checked at their ends: Pad0 at 96 puts Pad9 at 96 + 9 = 105, and F1 at 112 puts F12
    // at 112 + 11 = 123.
    const std::pair<Key, int> table[] = {
        {Key::Backspace, 8}, {Key::Enter, 13},  {Key::Esc, 27},          {Key::Space, 32},
        {Key::PageUp, 33},   {Key::Home, 36},   {Key::Left, 37},         {Key::Down, 40},
        {Key::Insert, 45},   {Key::Delete, 46}, {Key::D0, 48},           {Key::D9, 57},
        {Key::A, 65},        {Key::S, 83},      {Key::T, 84},            {Key::Z, 90},
        {Key::Pad0, 96},     {Key::Pad1, 97},   {Key::Pad9, 105},        {Key::PadMultiply, 106},
        {Key::PadAdd, 107},  {Key::PadSubtract, 109}, {Key::PadDivide, 111}, {Key::F1, 112},
        {Key::F9, 120},      {Key::F12, 123},   {Key::Shift, 16},        {Key::Alt, 18},
    };
    // No trace is needed here, as each number occurs once in the table and so identifies its row.
    for (const auto& [key, classic] : table) EXPECT_EQ(code(key), classic);
}

TEST(KeyCode, MenuShortcutOfAKeyCode) {
    EXPECT_EQ(plix::qt::shortcutOf(code(Key::F9)), QKeySequence(Qt::Key_F9));
    // Delete's code, 46, is also the character code of a full stop, so passing the number straight
    // to Qt as a key would give Key_Period.
    EXPECT_EQ(plix::qt::shortcutOf(code(Key::Delete)), QKeySequence(Qt::Key_Delete));
    // Code 0 must give no shortcut at all, not one for some key.
    EXPECT_TRUE(plix::qt::shortcutOf(0).isEmpty());
}
