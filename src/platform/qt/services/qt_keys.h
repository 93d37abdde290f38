#pragma once
// Qt's keys as the window's key codes (platform/keys.h).
#include <Qt>
#include <QKeySequence>

namespace plix::qt {

// The key code of a Qt key with its modifiers, 0 when the key has none.
// Keypad keys (Qt::KeypadModifier) give the keypad codes; with Num Lock off
// they arrive as the keys they act as (keypad 0 as Insert 45).
int keyCode(int qtKey, Qt::KeyboardModifiers modifiers);

// The key sequence of a menu shortcut given as a key code; empty for 0.
QKeySequence shortcutOf(int keyCode);

}  // namespace plix::qt
