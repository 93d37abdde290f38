#pragma once
// Qt's keys as the window's key codes (platform/keys.h).
#include <Qt>
#include <cstdint>
#include <QKeySequence>

namespace plix::qt {

// The key code of a Qt key with its modifiers and its XKB keysym (0 where the
// platform gives none), 0 when the key has none. Keypad keys give the keypad
// codes, told by the keysym (KP_0, KP_Multiply...) and, without one, by
// Qt::KeypadModifier; with Num Lock off they arrive as the keys they act as
// (keypad 0 as Insert 45).
int keyCode(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t keysym = 0);

// The XKB keysym of a key event where the platform's native key is one (X11
// and Wayland), else 0.
std::uint32_t keysymOf(std::uint32_t nativeVirtualKey);

// The key sequence of a menu shortcut given as a key code; empty for 0.
QKeySequence shortcutOf(int keyCode);

}  // namespace plix::qt
