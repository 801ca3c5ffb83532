// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/text_screen.h"

#include <algorithm>
#include <cstring>

namespace velmorak::console {

TextScreen::TextScreen() { cells_.fill(Cell{32, 0x07}); }

void TextScreen::GotoRowColumn(int row, int column) {
    cursor_row_ = std::clamp(row, 1, kScreenRows);
    cursor_column_ = std::clamp(column, 1, kScreenColumns);
    ++changes_;
}

void TextScreen::SetColour(int foreground, int background) {
    foreground_ = foreground & 15;
    background_ = background & 7;
}

void TextScreen::SetWindow(int top, int bottom) {
    top = std::clamp(top, 1, kScreenRows);
    bottom = std::clamp(bottom, top, kScreenRows);
    window_top_ = top;
    window_bottom_ = bottom;
    GotoRowColumn(top, 1);
}

void TextScreen::ClearWindow() {
    // The top row blank cell by cell, and each row below a copy of it.
    const Cell blank{32, Attribute()};
    Cell* top = &cells_[Index(window_top_, 1)];
    std::fill(top, top + kScreenColumns, blank);
    for (int row = window_top_ + 1; row <= window_bottom_; ++row)
        std::memcpy(&cells_[Index(row, 1)], top, sizeof(Cell) * kScreenColumns);
    GotoRowColumn(window_top_, 1);
}

void TextScreen::Print(std::string_view text) {
    // A row's worth at a time: the characters that fit before the last column, then the
    // line end that the last column's character brings.
    while (!text.empty()) {
        const size_t room = static_cast<size_t>(kScreenColumns - cursor_column_ + 1);
        const size_t count = std::min(room, text.size());
        const uint8_t attribute = Attribute();
        Cell* cell = &cells_[Index(cursor_row_, cursor_column_)];
        for (size_t i = 0; i < count; ++i) cell[i] = Cell{static_cast<uint8_t>(text[i]), attribute};
        text.remove_prefix(count);
        if (count < room) {
            cursor_column_ += static_cast<int>(count);
        } else {
            cursor_column_ = kScreenColumns;
            LineEnd();
        }
    }
    ++changes_;
}

void TextScreen::LineEnd() {
    if (line_observer_) line_observer_(*this, cursor_row_);
    cursor_column_ = 1;
    if (cursor_row_ == window_bottom_) {
        ScrollWindowUp();
    } else if (cursor_row_ < kScreenRows) {
        ++cursor_row_;
    }
    ++changes_;
}

void TextScreen::ScrollWindowUp() {
    // Each row takes the one below it: copies of whole rows, none overlapping another.
    for (int row = window_top_; row < window_bottom_; ++row)
        std::memcpy(&cells_[Index(row, 1)], &cells_[Index(row + 1, 1)], sizeof(Cell) * kScreenColumns);
    const auto last_row = cells_.begin() + Index(window_bottom_, 1);
    std::fill(last_row, last_row + kScreenColumns, Cell{32, Attribute()});
}

}  // namespace velmorak::console
