// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen/big_text.h"

#include "ui/screen/rom_font_8x8.h"
#include "console/console.h"

namespace velmorak::ui {

// Enlarges text by walking the eight glyph rows and, within each, every character and its eight
// bits; a set bit writes one cell of the shared screen directly, so Touch follows once at the end.
void DrawBigText(std::string_view text, std::string_view fill, int row, int column, uint8_t attribute) {
    if (text.empty()) return;
    constexpr uint8_t kFullBlock = 219;
    const uint8_t fill_character = fill.empty() ? kFullBlock : static_cast<uint8_t>(fill.front());
    console::TextScreen& screen = console::Screen();
    for (int g = 0; g < 8; ++g) {
        const int screen_row = row + g;
        if (screen_row < 1 || screen_row > console::kScreenRows) continue;
        for (size_t i = 0; i < text.size(); ++i) {
            // The mask keeps the index inside the 128 glyphs: code 0xE9 takes glyph 0x69.
            const uint8_t pattern = RomFont8x8[static_cast<uint8_t>(text[i]) & 127][g];
            for (int b = 0; b < 8; ++b) {
                if (!(pattern & (0x80 >> b))) continue;
                // With column 1, the third character (i = 2) and bit 3 give 1 + 16 + 3 = column
                // 20.
                const long screen_column = column + 8L * static_cast<long>(i) + b;
                if (screen_column < 1 || screen_column > console::kScreenColumns) continue;
                screen.At(screen_row, static_cast<int>(screen_column)) = console::Cell{fill_character, attribute};
            }
        }
    }
    screen.Touch();
}

}  // namespace velmorak::ui
