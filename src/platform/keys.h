#pragma once
// The key codes the toolkit hands to the window (Window::keyDown) and a menu
// item's shortcut is given in: the classic numeric codes, one name each.
namespace plix {

enum class Key : int {
    None = 0,  // a key without a code

    Backspace = 8, Tab = 9, Clear = 12, Enter = 13,
    Shift = 16, Control = 17, Alt = 18, Pause = 19, CapsLock = 20,
    Esc = 27, Space = 32,
    PageUp = 33, PageDown = 34, End = 35, Home = 36,
    Left = 37, Up = 38, Right = 39, Down = 40,
    Select = 41, Print = 44, Insert = 45, Delete = 46, Help = 47,

    D0 = 48, D1, D2, D3, D4, D5, D6, D7, D8, D9,  // the main keyboard's digits, 48-57

    A = 65, B, C, D, E, F, G, H, I, J, K, L, M,   // letters, 65-90
    N, O, P, Q, R, S, T, U, V, W, X, Y, Z,

    Meta = 91, Menu = 93,

    Pad0 = 96, Pad1, Pad2, Pad3, Pad4, Pad5, Pad6, Pad7, Pad8, Pad9,  // 96-105
    PadMultiply = 106, PadAdd = 107, PadSubtract = 109, PadDecimal = 110, PadDivide = 111,

    F1 = 112, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,  // 112-123; F13-F24 follow on

    NumLock = 144, ScrollLock = 145,

    // Punctuation of the main keyboard, by the key that carries it on a US layout.
    Semicolon = 186, Equals = 187, Comma = 188, Minus = 189, Period = 190, Slash = 191,
    Backquote = 192, BracketLeft = 219, Backslash = 220, BracketRight = 221, Quote = 222,
};

// The function keys run on from F1 up to F24.
inline constexpr int kFunctionKeys = 24;

constexpr int code(Key k) { return static_cast<int>(k); }

}  // namespace plix
