// SPDX-License-Identifier: GPL-3.0-or-later
// The closing lines and key waits that the operations of both image files share.
#pragma once

#include <string_view>

namespace velmorak::ui {

// Reads one key without echo and discards it.
void WaitOneKey();

// At column 2 of the current row, in yellow on black: "Type any key to exit"; then white
// on black again. No key is read.
void PrintTypeAnyKeyToExit();
// The last line of every refused restore, and of a compare refused for the same reasons.
inline constexpr std::string_view kRestoreRefusedLine = " Restore is not possible ... type any key to exit";

}  // namespace velmorak::ui
