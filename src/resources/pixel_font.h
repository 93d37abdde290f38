#pragma once
// A small bitmap font for lettering the maker's name on the credits banner.
// Each glyph sits in a cell 5 pixels wide: 7 rows down to the baseline and 2 rows of descender.
namespace plix::resources::font {

constexpr int kGlyphWidth = 5;
constexpr int kCapHeight = 7;
constexpr int kCellHeight = 9;
constexpr int kAdvance = kGlyphWidth + 1;  // one blank column between letters

// Whether the font has a glyph of its own for the code point (printable ASCII).
bool covers(char32_t c);

// Whether the glyph of c has ink at (x, y) of its cell. A code point the font does not
// cover is drawn as an empty box.
bool ink(char32_t c, int x, int y);

}  // namespace plix::resources::font
