// SPDX-License-Identifier: GPL-3.0-or-later
// The split windows of the compare operations: each window keeps its row and colours.
#include "ui/split_window.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/test_console.h"

namespace velmorak::testing {
namespace {

TEST(SplitWindow, EachWindowKeepsItsRowAndItsColours) {
    ScopedTestConsole console;
    console::TextScreen& screen = console::Screen();
    ui::SplitWindow windows;
    ui::OpenSplitWindow(windows);
    EXPECT_EQ(screen.At(16, 1).attribute, console::ColourAttribute(7, 1));
    EXPECT_EQ(screen.At(25, 80).attribute, console::ColourAttribute(7, 1));
    EXPECT_EQ(screen.At(15, 80).attribute, console::ColourAttribute(15, 0));
    EXPECT_EQ(screen.CursorRow(), 1);

    screen.PrintLine(" upper 1");
    screen.PrintLine(" upper 2");
    ui::SwitchToLowerWindow(windows);
    EXPECT_EQ(screen.CursorRow(), 16);
    EXPECT_EQ(screen.Attribute(), console::ColourAttribute(7, 1));
    // Twelve lines in a window of ten rows: each line end on its bottom row scrolls it.
    for (int i = 1; i <= 12; ++i) screen.PrintLine(" lower " + std::to_string(i));
    ui::SwitchToUpperWindow(windows);
    EXPECT_EQ(screen.CursorRow(), 3);
    EXPECT_EQ(screen.Attribute(), console::ColourAttribute(15, 0));
    screen.PrintLine(" upper 3");
    ui::SwitchToLowerWindow(windows);
    EXPECT_EQ(screen.CursorRow(), 25);
    screen.PrintLine(" lower 13");
    ui::SwitchToUpperWindow(windows);

    EXPECT_EQ(RowText(screen, 1), " upper 1");
    EXPECT_EQ(RowText(screen, 3), " upper 3");
    EXPECT_EQ(RowText(screen, 15), "");
    EXPECT_EQ(RowText(screen, 16), " lower 5");
    EXPECT_EQ(RowText(screen, 24), " lower 13");
    EXPECT_EQ(RowText(screen, 25), "");
    EXPECT_EQ(screen.At(24, 2).attribute, console::ColourAttribute(7, 1));
    EXPECT_EQ(screen.CursorRow(), 4);
}

}  // namespace
}  // namespace velmorak::testing
