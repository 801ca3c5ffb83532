// SPDX-License-Identifier: GPL-3.0-or-later
// The screen model: printing, line ends, scrolling inside the text window, clearing.
#include <gtest/gtest.h>

#include <string>

#include "console/text_screen.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

using testing::RowText;

// Fills all 25 rows, then overruns a ten-row window at the bottom to show that scrolling moves the
// window's rows alone.
TEST(TextScreen, PrintingScrollsOnlyInsideANarrowedWindow) {
    console::TextScreen screen;
    for (int row = 1; row <= console::kScreenRows; ++row) {
        screen.GotoRowColumn(row, 1);
        screen.Print("row " + std::to_string(row));
    }
    // Foreground 7 on background 1 is attribute 0x17, the background in the high four bits; the
    // scrolled-in row is checked for it below.
    screen.SetColour(7, 1);
    screen.SetWindow(16, 25);
    EXPECT_EQ(screen.CursorRow(), 16);
    for (int line = 1; line <= 12; ++line) screen.PrintLine("line " + std::to_string(line));
    // Rows 1-15 are untouched; the window holds the last lines, scrolled up.
    for (int row = 1; row <= 15; ++row) EXPECT_EQ(RowText(screen, row), "row " + std::to_string(row));
    EXPECT_EQ(RowText(screen, 16), "line 4");
    EXPECT_EQ(RowText(screen, 24), "line 12");
    EXPECT_EQ(RowText(screen, 25), "");
    // The row that scrolled in is blank in the current colour.
    EXPECT_EQ(screen.At(25, 40), (console::Cell{32, 0x17}));
    EXPECT_EQ(screen.CursorRow(), 25);
    EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(TextScreen, UpperWindowScrollsWithoutTouchingTheLowerOne) {
    console::TextScreen screen;
    screen.GotoRowColumn(20, 1);
    screen.Print("lower");
    screen.SetWindow(1, 15);
    for (int line = 1; line <= 16; ++line) screen.PrintLine("up " + std::to_string(line));
    EXPECT_EQ(RowText(screen, 1), "up 3");
    EXPECT_EQ(RowText(screen, 14), "up 16");
    EXPECT_EQ(RowText(screen, 15), "");
    EXPECT_EQ(RowText(screen, 20), "lower");
}

TEST(TextScreen, LongTextWrapsAtColumn80AndControlBytesAreGlyphs) {
    console::TextScreen screen;
    screen.GotoRowColumn(1, 78);
    // From column 78 the four bytes take columns 78, 79 and 80 and then row 2, column 1. The line
    // feed byte is stored as a character there and moves the cursor only one column on.
    screen.Print(std::string("ab\x01\n", 4));
    EXPECT_EQ(screen.At(1, 80).character, 1);
    EXPECT_EQ(screen.At(2, 1).character, '\n');
    EXPECT_EQ(screen.CursorRow(), 2);
    EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST(TextScreen, ClearWindowUsesTheCurrentColourAndHomesTheCursor) {
    console::TextScreen screen;
    screen.GotoRowColumn(1, 1);
    screen.Print("keep");
    screen.SetWindow(2, 25);
    screen.SetColour(15, 1);
    screen.Print("gone");
    // SetColour by itself recolours nothing. Clearing fills rows 2 to 25 with blanks in 0x1F,
    // while row 1 lies outside the window and keeps 0x07.
    screen.ClearWindow();
    EXPECT_EQ(RowText(screen, 1), "keep");
    EXPECT_EQ(RowText(screen, 2), "");
    EXPECT_EQ(screen.At(25, 80), (console::Cell{32, 0x1F}));
    EXPECT_EQ(screen.At(1, 80), (console::Cell{32, 0x07}));
    EXPECT_EQ(screen.CursorRow(), 2);
    EXPECT_EQ(screen.CursorColumn(), 1);
}

}  // namespace
}  // namespace velmorak
