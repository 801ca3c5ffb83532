// SPDX-License-Identifier: GPL-3.0-or-later
// The 80 x 25 colour text screen as a model in memory: cells of one code page 437
// character and one attribute byte, a cursor, the current colour pair and a scrolling
// text window. Knows nothing of any terminal; back ends show it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace velmorak::console {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenColumns;

struct Cell {
    uint8_t character = 32;
    uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// Attribute bits 0-3 foreground 0-15, bits 4-6 background 0-7, bit 7 blink.
constexpr uint8_t ColourAttribute(int foreground, int background) {
    return static_cast<uint8_t>(((background & 7) << 4) | (foreground & 15));
}

class TextScreen {
public:
    TextScreen();

    // Rows and columns count from 1; every position here is a screen position.
    Cell& At(int row, int column) { return cells_[Index(row, column)]; }
    const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
    std::array<Cell, kScreenCells>& Cells() { return cells_; }
    const std::array<Cell, kScreenCells>& Cells() const { return cells_; }
    static constexpr int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

    int CursorRow() const { return cursor_row_; }
    int CursorColumn() const { return cursor_column_; }
    // Places the cursor; positions outside the screen are clamped to it.
    void GotoRowColumn(int row, int column);

    // The current colour pair, used by every print and every clear.
    void SetColour(int foreground, int background);
    int Foreground() const { return foreground_; }
    int Background() const { return background_; }
    uint8_t Attribute() const { return ColourAttribute(foreground_, background_); }

    // The text window spans whole rows, top to bottom inclusive. Setting it moves the
    // cursor to its first row, column 1.
    void SetWindow(int top, int bottom);
    int WindowTop() const { return window_top_; }
    int WindowBottom() const { return window_bottom_; }

    // Blanks every cell of the window in the current colour; cursor to its top left.
    void ClearWindow();

    // Writes each byte as a glyph at the cursor (control bytes included, as the PC shows
    // them); past column 80 the text goes on at the next row.
    void Print(std::string_view text);
    // Cursor to column 1 of the next row, scrolling the window when at its bottom row.
    void LineEnd();
    void PrintLine(std::string_view text) {
        Print(text);
        LineEnd();
    }

    // Called with the row that a LineEnd completes, before the window scrolls (the batch
    // commands write each completed line as text). An empty observer sees nothing.
    using LineObserver = std::function<void(const TextScreen&, int row)>;
    void SetLineObserver(LineObserver observer) { line_observer_ = std::move(observer); }

    // Counts every change of cells or cursor, so that a back end can tell whether the
    // screen must be shown again.
    uint64_t Changes() const { return changes_; }
    void Touch() { ++changes_; }

private:
    void ScrollWindowUp();

    std::array<Cell, kScreenCells> cells_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    int window_top_ = 1;
    int window_bottom_ = kScreenRows;
    uint64_t changes_ = 0;
    LineObserver line_observer_;
};

}  // namespace velmorak::console
