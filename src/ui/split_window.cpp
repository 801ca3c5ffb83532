// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/split_window.h"

#include "console/console.h"

namespace velmorak::ui {

// Divides the screen between two windows of different colours and moves output from one to the
// other. Only the row survives a switch, so writing resumes at column 1. A switch saves the cursor
// as the other window's row, so that other window must be current when it is called.
void OpenSplitWindow(SplitWindow& windows) {
    console::TextScreen& screen = console::Screen();
    screen.SetWindow(kLowerWindowTop, kLowerWindowBottom);
    screen.SetColour(7, 1);
    screen.ClearWindow();
    windows.LowerRow = kLowerWindowTop;
    screen.SetWindow(kUpperWindowTop, kUpperWindowBottom);
    screen.SetColour(15, 0);
    screen.ClearWindow();
    windows.UpperRow = kUpperWindowTop;
}

void SwitchToLowerWindow(SplitWindow& windows) {
    console::TextScreen& screen = console::Screen();
    // Read before SetWindow, while the cursor still belongs to the upper window.
    windows.UpperRow = screen.CursorRow();
    screen.SetWindow(kLowerWindowTop, kLowerWindowBottom);
    screen.SetColour(7, 1);
    screen.GotoRowColumn(windows.LowerRow, 1);
}

void SwitchToUpperWindow(SplitWindow& windows) {
    console::TextScreen& screen = console::Screen();
    windows.LowerRow = screen.CursorRow();
    screen.SetWindow(kUpperWindowTop, kUpperWindowBottom);
    screen.SetColour(15, 0);
    screen.GotoRowColumn(windows.UpperRow, 1);
}

}  // namespace velmorak::ui
