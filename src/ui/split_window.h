// SPDX-License-Identifier: GPL-3.0-or-later
// The two scrolling text windows of the compare operations: the upper window (rows 1 to
// 15, 15 on 0) for the title, the dialogue and the messages, the lower one (rows 16 to
// 25, 7 on 1) for the log of the comparison. Each window keeps the row its cursor was on
// when the other one was entered.
#pragma once

namespace velmorak::ui {

inline constexpr int kUpperWindowTop = 1;
inline constexpr int kUpperWindowBottom = 15;
inline constexpr int kLowerWindowTop = 16;
inline constexpr int kLowerWindowBottom = 25;

struct SplitWindow {
    int UpperRow = kUpperWindowTop;
    int LowerRow = kLowerWindowTop;
};

// Clears the lower window in 7 on 1 and then the upper one in 15 on 0, leaving the upper
// window current with the cursor at its top; the lower window's row starts at 16.
void OpenSplitWindow(SplitWindow& windows);
// Remembers the upper window's row, enters the lower window in 7 on 1 at its row.
void SwitchToLowerWindow(SplitWindow& windows);
// Remembers the lower window's row, enters the upper window in 15 on 0 at its row.
void SwitchToUpperWindow(SplitWindow& windows);

}  // namespace velmorak::ui
