// Qt's keys as the window's key codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/keys.h"
#include "platform/qt/services/qt_keys.h"

using plix::Key;
using plix::qt::keyCode;

namespace {

// One row for the call without a keysym, where the modifiers are all that tells the keypad from
// the main keyboard: Qt::Key_0 must give Pad0 with the keypad modifier and D0 without it.
struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // Compared as a number, through code(). Key::None stands here for a Qt key that has no code in
    // the window.
    Key key;
};

// A key as the platform delivers it: with the XKB keysym X11 and Wayland give.
struct NativeKeyCase {
    // Names the row in a failure message. The Qt key and modifiers would not do, since Qt::Key_0
    // with no modifier stands in the table twice, told apart by keysym alone.
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // Passed as the third argument of keyCode. The keypad's keysyms in the table run from 0xff8d
    // (Enter) to 0xffb9 (9), apart from those of the main keyboard's keys.
    std::uint32_t keysym;
    Key key;
};

constexpr auto kNone = Qt::NoModifier;
// This modifier does not by itself make a keypad code: with it 0 becomes Pad0, but Left stays Left
// and Enter gives the same code as Return.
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
        // Rows share Qt keys, so both numbers are needed to find the failing one. EXPECT lets the
        // remaining rows run after a failure.
        SCOPED_TRACE("Qt key " + std::to_string(k.qtKey) + " modifiers " + std::to_string(k.modifiers.toInt()));
        EXPECT_EQ(keyCode(k.qtKey, k.modifiers), code(k.key));
    }
}

// The keysym has to count even when the keypad modifier is missing. Qt::Key_Minus without
// modifiers is PadSubtract with 0xffad but Minus with 0x2d, and Shift held down does not change
// the keypad's answer.
TEST(KeyCode, TellsTheKeypadByItsKeysymAsX11AndWaylandDeliverIt) {
    // X11 sets the keypad modifier on the keypad's keys; Qt 6.4 on Wayland
    // does not. Either way the keysym says which key it was.
    constexpr auto kShift = Qt::ShiftModifier;
    // Shifted characters show why the keysym matters: Qt::Key_Plus is PadAdd with 0xffab, but with
    // 0x2b it comes from the main keyboard and maps to Equals, the key that carries it. The main
    // keyboard's asterisk maps to no code at all.
    const NativeKeyCase table[] = {
        {"X11 keypad 0", Qt::Key_0, kPad, 0xffb0, Key::Pad0},
        {"Wayland keypad 0", Qt::Key_0, kNone, 0xffb0, Key::Pad0},
        {"Wayland keypad 1", Qt::Key_1, kNone, 0xffb1, Key::Pad1},
        {"Wayland keypad 9", Qt::Key_9, kNone, 0xffb9, Key::Pad9},
        {"X11 keypad *", Qt::Key_Asterisk, kPad, 0xffaa, Key::PadMultiply},
        {"Wayland keypad *", Qt::Key_Asterisk, kNone, 0xffaa, Key::PadMultiply},
        {"Wayland keypad -", Qt::Key_Minus, kNone, 0xffad, Key::PadSubtract},
        {"Wayland Shift + keypad -", Qt::Key_Minus, kShift, 0xffad, Key::PadSubtract},
        {"Wayland keypad +", Qt::Key_Plus, kNone, 0xffab, Key::PadAdd},
        {"Wayland keypad /", Qt::Key_Slash, kNone, 0xffaf, Key::PadDivide},
        {"Wayland keypad .", Qt::Key_Period, kNone, 0xffae, Key::PadDecimal},
        {"Wayland keypad Enter", Qt::Key_Enter, kNone, 0xff8d, Key::Enter},
        // Num Lock off: the keypad's keys act as the keys they carry.
        {"X11 keypad Insert", Qt::Key_Insert, kPad, 0xff9e, Key::Insert},
        {"Wayland keypad Insert", Qt::Key_Insert, kNone, 0xff9e, Key::Insert},
        {"Wayland keypad Delete", Qt::Key_Delete, kNone, 0xff9f, Key::Delete},
        {"Wayland keypad End", Qt::Key_End, kNone, 0xff9c, Key::End},
        {"Wayland keypad Left", Qt::Key_Left, kNone, 0xff96, Key::Left},
        // The main keyboard, with its own keysyms, stays as it was.
        {"digit 0", Qt::Key_0, kNone, 0x30, Key::D0},
        {"digit 1", Qt::Key_1, kNone, 0x31, Key::D1},
        {"minus", Qt::Key_Minus, kNone, 0x2d, Key::Minus},
        {"period", Qt::Key_Period, kNone, 0x2e, Key::Period},
        {"Shift + = (plus)", Qt::Key_Plus, kShift, 0x2b, Key::Equals},
        {"Shift + 8 (asterisk)", Qt::Key_Asterisk, kShift, 0x2a, Key::None},
        {"Insert", Qt::Key_Insert, kNone, 0xff63, Key::Insert},
        {"Delete", Qt::Key_Delete, kNone, 0xffff, Key::Delete},
        {"Return", Qt::Key_Return, kNone, 0xff0d, Key::Enter},
        {"F9", Qt::Key_F9, kNone, 0xffc6, Key::F9},
        {"S", Qt::Key_S, kNone, 0x73, Key::S},
    };
    for (const NativeKeyCase& k : table) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(keyCode(k.qtKey, k.modifiers, k.keysym), code(k.key));
    }
}

// The tests above compare against code(), so they would not notice if a Key were renumbered. This
// one pins the numbers themselves. Digits and letters equal their ASCII values (D0 is 48, A is
// 65), and the keypad digits run from 96 to 105.
TEST(KeyCode, TheWindowsCodesAreTheClassicOnes) {
    const std::pair<Key, int> table[] = {
        {Key::Backspace, 8}, {Key::Enter, 13},  {Key::Esc, 27},          {Key::Space, 32},
        {Key::PageUp, 33},   {Key::Home, 36},   {Key::Left, 37},         {Key::Down, 40},
        {Key::Insert, 45},   {Key::Delete, 46}, {Key::D0, 48},           {Key::D9, 57},
        {Key::A, 65},        {Key::S, 83},      {Key::T, 84},            {Key::Z, 90},
        {Key::Pad0, 96},     {Key::Pad1, 97},   {Key::Pad9, 105},        {Key::PadMultiply, 106},
        {Key::PadAdd, 107},  {Key::PadSubtract, 109}, {Key::PadDivide, 111}, {Key::F1, 112},
        {Key::F9, 120},      {Key::F12, 123},   {Key::Shift, 16},        {Key::Alt, 18},
    };
    for (const auto& [key, classic] : table) EXPECT_EQ(code(key), classic);
}

// The opposite direction to keyCode: a window code becomes a Qt key sequence. F9, pinned to 120
// above, has to come back as Qt::Key_F9.
TEST(KeyCode, MenuShortcutOfAKeyCode) {
    EXPECT_EQ(plix::qt::shortcutOf(code(Key::F9)), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(plix::qt::shortcutOf(code(Key::Delete)), QKeySequence(Qt::Key_Delete));
    // Code 0 must give an empty sequence, which in Qt means no shortcut, and not a sequence made
    // of some key.
    EXPECT_TRUE(plix::qt::shortcutOf(0).isEmpty());
}
