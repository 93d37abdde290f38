#include "qt_keys.h"

#include <QGuiApplication>

#include <cstdint>

#include "platform/keys.h"

namespace plix::qt {

namespace {

struct KeyRow { int qt; Key key; };

// Keys that mean the same on the keypad and elsewhere (the keypad's
// navigation keys with Num Lock off included).
constexpr KeyRow kCommon[] = {
    {Qt::Key_Backspace, Key::Backspace}, {Qt::Key_Tab, Key::Tab},          {Qt::Key_Backtab, Key::Tab},
    {Qt::Key_Clear, Key::Clear},         {Qt::Key_Return, Key::Enter},     {Qt::Key_Enter, Key::Enter},
    {Qt::Key_Shift, Key::Shift},         {Qt::Key_Control, Key::Control},  {Qt::Key_Alt, Key::Alt},
    {Qt::Key_Pause, Key::Pause},         {Qt::Key_CapsLock, Key::CapsLock}, {Qt::Key_Escape, Key::Esc},
    {Qt::Key_Space, Key::Space},         {Qt::Key_PageUp, Key::PageUp},    {Qt::Key_PageDown, Key::PageDown},
    {Qt::Key_End, Key::End},             {Qt::Key_Home, Key::Home},        {Qt::Key_Left, Key::Left},
    {Qt::Key_Up, Key::Up},               {Qt::Key_Right, Key::Right},      {Qt::Key_Down, Key::Down},
    {Qt::Key_Select, Key::Select},       {Qt::Key_Print, Key::Print},      {Qt::Key_Insert, Key::Insert},
    {Qt::Key_Delete, Key::Delete},       {Qt::Key_Help, Key::Help},        {Qt::Key_Meta, Key::Meta},
    {Qt::Key_Menu, Key::Menu},           {Qt::Key_NumLock, Key::NumLock},  {Qt::Key_ScrollLock, Key::ScrollLock},
};

// The keypad's own keys (Num Lock on, and the operators in either state).
constexpr KeyRow kKeypad[] = {
    {Qt::Key_Asterisk, Key::PadMultiply}, {Qt::Key_Plus, Key::PadAdd},     {Qt::Key_Minus, Key::PadSubtract},
    {Qt::Key_Period, Key::PadDecimal},    {Qt::Key_Comma, Key::PadDecimal}, {Qt::Key_Slash, Key::PadDivide},
};

// Punctuation of the main keyboard, by the key that carries it on a US layout.
constexpr KeyRow kMain[] = {
    {Qt::Key_Semicolon, Key::Semicolon},      {Qt::Key_Colon, Key::Semicolon},
    {Qt::Key_Equal, Key::Equals},             {Qt::Key_Plus, Key::Equals},
    {Qt::Key_Comma, Key::Comma},              {Qt::Key_Less, Key::Comma},
    {Qt::Key_Minus, Key::Minus},              {Qt::Key_Underscore, Key::Minus},
    {Qt::Key_Period, Key::Period},            {Qt::Key_Greater, Key::Period},
    {Qt::Key_Slash, Key::Slash},              {Qt::Key_Question, Key::Slash},
    {Qt::Key_QuoteLeft, Key::Backquote},      {Qt::Key_AsciiTilde, Key::Backquote},
    {Qt::Key_BracketLeft, Key::BracketLeft},  {Qt::Key_BraceLeft, Key::BracketLeft},
    {Qt::Key_Backslash, Key::Backslash},      {Qt::Key_Bar, Key::Backslash},
    {Qt::Key_BracketRight, Key::BracketRight}, {Qt::Key_BraceRight, Key::BracketRight},
    {Qt::Key_Apostrophe, Key::Quote},         {Qt::Key_QuoteDbl, Key::Quote},
};

template <std::size_t N>
int lookup(const KeyRow (&table)[N], int qtKey) {
    for (const KeyRow& r : table)
        if (r.qt == qtKey) return code(r.key);
    return 0;
}

// A key of a run of Qt keys [first, first + count) as the run from `base` on.
int inRun(int qtKey, int first, int count, Key base) {
    return qtKey >= first && qtKey < first + count ? code(base) + (qtKey - first) : 0;
}

// Whether an XKB keysym is one of the keypad's (XK_KP_Space to XK_KP_Equal:
// its digits and operators with Num Lock on, its navigation keys with it off).
bool keypadKeysym(std::uint32_t keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

}  // namespace

int keyCode(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t keysym) {
    // The keysym tells the keypad apart where the platform gives one: Qt on
    // Wayland sends the keypad's keys without the keypad modifier.
    const bool keypad = keysym != 0 ? keypadKeysym(keysym) : modifiers.testFlag(Qt::KeypadModifier);
    if (keypad) {
        if (int c = inRun(qtKey, Qt::Key_0, 10, Key::Pad0)) return c;
        if (int c = lookup(kKeypad, qtKey)) return c;
    }
    if (int c = inRun(qtKey, Qt::Key_0, 10, Key::D0)) return c;
    if (int c = inRun(qtKey, Qt::Key_A, 26, Key::A)) return c;
    if (int c = inRun(qtKey, Qt::Key_F1, kFunctionKeys, Key::F1)) return c;
    if (int c = lookup(kCommon, qtKey)) return c;
    if (!keypad) return lookup(kMain, qtKey);
    return 0;
}

std::uint32_t keysymOf(std::uint32_t nativeVirtualKey) {
    static const bool xkb = [] {
        const QString platform = QGuiApplication::platformName();
        return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    }();
    return xkb ? nativeVirtualKey : 0;
}

QKeySequence shortcutOf(int keyCode) {
    // The inverse of a run: the Qt key for a code of the run from `base` on, or 0.
    auto qtOf = [keyCode](Key base, int count, int first) {
        return keyCode >= code(base) && keyCode < code(base) + count ? first + (keyCode - code(base)) : 0;
    };
    if (int k = qtOf(Key::F1, kFunctionKeys, Qt::Key_F1)) return QKeySequence(k);
    if (int k = qtOf(Key::A, 26, Qt::Key_A)) return QKeySequence(k);
    if (int k = qtOf(Key::D0, 10, Qt::Key_0)) return QKeySequence(k);
    for (const KeyRow& r : kCommon)
        if (code(r.key) == keyCode && keyCode != 0) return QKeySequence(r.qt);
    return {};
}

}  // namespace plix::qt
