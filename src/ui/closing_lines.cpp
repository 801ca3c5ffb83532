// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/closing_lines.h"

#include "console/console.h"

namespace velmorak::ui {

// Prints the closing prompt and reads its key in two separate calls, so a caller can record or
// service events between them.
void WaitOneKey() { console::WaitKey(); }

void PrintTypeAnyKeyToExit() {
    console::TextScreen& screen = console::Screen();
    screen.GotoRowColumn(screen.CursorRow(), 2);
    screen.SetColour(14, 0);
    screen.Print("Type any key to exit");
    screen.SetColour(15, 0);
}

}  // namespace velmorak::ui
