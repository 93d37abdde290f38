/*
 * Translates Qt keys and modifiers into numeric codes and a bit mask, and turns a code back into a
 * Qt shortcut. Digits, letters and function keys are worked out by offset, the rest through three
 * tables, with the keypad flag choosing between the keypad's table and the main keyboard's. The
 * way back covers the runs and the common table only, so keypad and punctuation codes give an
 * empty sequence.
 */
#include "qt_keys.h"

namespace plix::qt {

namespace {

struct KeyRow { int qt; int code; };

// Keys that mean the same on the keypad and elsewhere (the keypad's
// navigation keys with Num Lock off included).
constexpr KeyRow kCommon[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},        {Qt::Key_Backtab, 9},   {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},    {Qt::Key_Enter, 13},     {Qt::Key_Shift, 16},    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},       {Qt::Key_Pause, 19},     {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},     {Qt::Key_PageUp, 33},    {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
    {Qt::Key_Home, 36},      {Qt::Key_Left, 37},      {Qt::Key_Up, 38},       {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},      {Qt::Key_Select, 41},    {Qt::Key_Print, 44},    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},    {Qt::Key_Help, 47},      {Qt::Key_Meta, 91},     {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},  {Qt::Key_ScrollLock, 145},
};

// The keypad's own keys (Num Lock on, and the operators in either state).
constexpr KeyRow kKeypad[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
};

// Punctuation of the main keyboard, by the key that carries it on a US layout.
constexpr KeyRow kMain[] = {
    {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},      {Qt::Key_Equal, 187},      {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},       {Qt::Key_Minus, 189},      {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},    {Qt::Key_Greater, 190},    {Qt::Key_Slash, 191},      {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},        {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222},
};

// The first matching row wins; 0 means no match, which works because no row has 0 as its code.
template <std::size_t N>
int lookup(const KeyRow (&table)[N], int qtKey) {
    for (const KeyRow& r : table)
        if (r.qt == qtKey) return r.code;
    return 0;
}

}  // namespace

int keyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
        // Ahead of the other tables, since some keys differ by place: Key_Plus is 107 on the
        // keypad but 187 on the main keyboard.
        if (int c = lookup(kKeypad, qtKey)) return c;
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 48 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    if (int c = lookup(kCommon, qtKey)) return c;
    // A keypad key without a row of its own, such as Key_Equal, ends as 0 instead of borrowing the
    // main keyboard's 187.
    if (!keypad) return lookup(kMain, qtKey);
    return 0;
}

// Shift is 1, Control 2 and Alt 4, added together: Control with Shift gives 3. Other modifiers,
// Meta and the keypad flag among them, leave no trace.
int shiftState(Qt::KeyboardModifiers modifiers) {
    int s = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) s |= 1;
    if (modifiers.testFlag(Qt::ControlModifier)) s |= 2;
    if (modifiers.testFlag(Qt::AltModifier)) s |= 4;
    return s;
}

QKeySequence shortcutOf(int code) {
    // The inverse of keyCode's offset: 116 is 4 past 112, so Key_F5. The sequence holds the bare
    // key, without modifiers.
    if (code >= 112 && code <= 135) return QKeySequence(Qt::Key_F1 + (code - 112));
    if (code >= 65 && code <= 90) return QKeySequence(Qt::Key_A + (code - 65));
    if (code >= 48 && code <= 57) return QKeySequence(Qt::Key_0 + (code - 48));
    // Where two keys share a code the earlier row is the answer, so the order of kCommon matters:
    // 9 gives Tab, not Backtab, and 13 gives Return, not Enter.
    for (const KeyRow& r : kCommon)
        if (r.code == code && code != 0) return QKeySequence(r.qt);
    return {};
}

}  // namespace plix::qt
