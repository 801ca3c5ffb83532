// SPDX-License-Identifier: GPL-3.0-or-later
// The closing lines and key waits that the operations of both image files share.
#pragma once

#include <string_view>

namespace velmorak {

// Reads one key without echo and discards it.
void WaitOneKey();

// At column 2 of the current row, in yellow on black: "Type any key to exit"; then white
// on black again. No key is read.
void PrintTypeAnyKeyToExit();
// The prompt above, then one key.
void TypeAnyKeyToExit();

inline constexpr std::string_view kRestoreRefusedLine = " Restore is not possible ... type any key to exit";
// kRestoreRefusedLine on a line of its own, then one key.
void RefuseRestore();

}  // namespace velmorak
