// SPDX-License-Identifier: GPL-3.0-or-later
// Text in big letters: every lit pixel of the 8 x 8 glyphs becomes one screen cell.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorak::ui {

// Draws `text` with its top left cell at (row, column), eight columns a character. Lit
// pixels become the first character of `fill` (the full block 219 when `fill` is empty)
// in `attribute`; cells of unlit pixels are left as they are. Characters above 127 use
// the glyph of their lower seven bits. Cells that would fall off the screen are skipped.
void DrawBigText(std::string_view text, std::string_view fill, int row, int column, uint8_t attribute);

}  // namespace velmorak::ui
