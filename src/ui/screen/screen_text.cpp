// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen/screen_text.h"

#include "console/console.h"

namespace velmorak::ui {

// Turns the start position into a flat cell index and counts on from there, which carries text
// from column 80 into the next row. A start off the screen writes nothing, not even a visible
// tail.
void WriteScreenText(std::string_view text, int row, int column, uint8_t attribute) {
    if (text.empty() || row < 1 || row > console::kScreenRows || column < 1 || column > console::kScreenColumns) return;
    auto& cells = console::Screen().Cells();
    size_t index = static_cast<size_t>(console::TextScreen::Index(row, column));
    for (const char character : text) {
        if (index >= cells.size()) break;
        cells[index++] = console::Cell{static_cast<uint8_t>(character), attribute};
    }
    console::Screen().Touch();
}

}  // namespace velmorak::ui
