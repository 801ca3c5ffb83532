// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen/screen_region.h"

#include <algorithm>

#include "console/console.h"

namespace velmorak::ui {

namespace {

// Calls visit(cell, buffer index) for each cell of the rectangle that has a buffer slot.
template <typename Visit>
void ForEachRegionCell(size_t buffer_size, int top, int left, int bottom, int right, Visit visit) {
    // Clipping comes before counting, so cells off the screen use up no buffer slots. With left -1
    // and right 3, columns 1 to 3 remain and slot 3 is column 1 of the next row. Restoring
    // therefore needs the same rectangle as saving. An inverted rectangle visits nothing.
    top = std::max(top, 1);
    left = std::max(left, 1);
    bottom = std::min(bottom, console::kScreenRows);
    right = std::min(right, console::kScreenColumns);
    size_t index = 0;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (index >= buffer_size) return;
            visit(console::Screen().At(row, column), index++);
        }
    }
}

}  // namespace

void SaveScreenRegion(std::span<console::Cell> buffer, int top, int left, int bottom, int right) {
    ForEachRegionCell(buffer.size(), top, left, bottom, right,
                      [&](console::Cell& cell, size_t i) { buffer[i] = cell; });
}

void RestoreScreenRegion(std::span<const console::Cell> buffer, int top, int left, int bottom, int right) {
    ForEachRegionCell(buffer.size(), top, left, bottom, right,
                      [&](console::Cell& cell, size_t i) { cell = buffer[i]; });
    // The cells were written directly, so Touch follows; saving only reads them and needs none.
    console::Screen().Touch();
}

}  // namespace velmorak::ui
