// SPDX-License-Identifier: GPL-3.0-or-later
// Text written straight into screen cells, past the cursor, the colour and the window.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorak::ui {

// Writes each character of `text` with `attribute` into consecutive cells from (row,
// column) on; past column 80 it goes on at the next row. Nothing scrolls; characters that
// would fall past the last cell are dropped.
void WriteScreenText(std::string_view text, int row, int column, uint8_t attribute);

}  // namespace velmorak::ui
