// SPDX-License-Identifier: GPL-3.0-or-later
// The screen toolkit on the process-wide screen: attributes, big text, regions, direct
// text and the two transitions.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/screen/attribute.h"
#include "ui/screen/big_text.h"
#include "ui/screen/rom_font_8x8.h"
#include "ui/screen/screen_region.h"
#include "ui/screen/screen_text.h"
#include "ui/screen/transitions.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

using testing::RowText;
using testing::ScopedTestConsole;

struct AttributeCase {
    int foreground, background;
    uint8_t attribute;
};

// The background goes into the upper half of the byte and the low four bits of the foreground into
// the lower half; a foreground of 16 or more sets the blink bit. For {20, 0}, 20 is 16 + 4, which
// gives 0x80 + 0x04 = 0x84.
TEST(MakeAttribute, ColoursAndBlink) {
    const AttributeCase cases[] = {
        {7, 1, 0x17},  {0, 7, 0x70},  {20, 0, 0x84}, {15, 0, 0x0F},
        {14, 0, 0x0E}, {31, 7, 0xFF}, {16, 0, 0x80}, {0, 0, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::MakeAttribute(c.foreground, c.background), c.attribute)
            << "foreground " << c.foreground << " background " << c.background;
    }
}

// A screen full of characters that make both transitions work: blanks, low and high codes.
void FillVariedScreen() {
    auto& cells = console::Screen().Cells();
    // Both values wrap at 256. As 7 is odd, the character runs through all 256 codes in every 256
    // cells; the first blank comes at i = 224, since 224 * 7 = 1568 = 6 * 256 + 32.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = console::Cell{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i)};
    cells[0] = console::Cell{255, 0x1F};
    cells[1] = console::Cell{0, 0x4E};
}

void ExpectAllBlank(uint8_t attribute) {
    const auto& cells = console::Screen().Cells();
    for (size_t i = 0; i < cells.size(); ++i) {
        // The assertion leaves this helper at the first wrong cell, so a failed transition gives
        // one message and not one for each cell; the calling test itself goes on.
        ASSERT_EQ(cells[i], (console::Cell{32, attribute})) << "cell " << i;
    }
}

TEST(Transitions, BothEndInBlanksOfTheAttribute) {
    for (const uint8_t attribute : {uint8_t{0x00}, uint8_t{0x17}}) {
        ScopedTestConsole console;
        FillVariedScreen();
        ui::DissolveScreen(attribute);
        ExpectAllBlank(attribute);
        // The dissolve left only blanks, so the screen is filled again to give the wipe something
        // to remove.
        FillVariedScreen();
        ui::WipeScreen(attribute);
        ExpectAllBlank(attribute);
    }
}

TEST(Transitions, DissolveOfABlankScreenOnlySetsTheAttribute) {
    ScopedTestConsole console;
    console::Screen().Cells().fill(console::Cell{32, 0x3A});
    ui::DissolveScreen(0x05);
    ExpectAllBlank(0x05);
}

// The cells of (row, column) to (row + 7, column + 8 * count - 1) as lit or unlit, from the
// font, for comparison with the screen.
std::string FontPicture(const std::string& text) {
    std::string picture;
    // The font row is the outer loop because the picture is built line by line across all the
    // characters. The high bit is the left pixel: a row of 0x7E comes out as ".######.".
    for (int g = 0; g < 8; ++g) {
        for (const char c : text) {
            for (int b = 0; b < 8; ++b)
                picture += (ui::RomFont8x8[static_cast<uint8_t>(c) & 127][g] & (0x80 >> b)) ? '#' : '.';
        }
        picture += '\n';
    }
    return picture;
}

// The layout is that of FontPicture, so the two strings can be compared directly. A cell counts as
// lit only when both its character and its attribute equal those of `lit`.
std::string ScreenPicture(int row, int column, int width, const console::Cell& lit) {
    std::string picture;
    for (int r = row; r < row + 8; ++r) {
        for (int c = column; c < column + width; ++c) picture += console::Screen().At(r, c) == lit ? '#' : '.';
        picture += '\n';
    }
    return picture;
}

TEST(DrawBigText, LitPixelsTakeTheFillUnlitCellsStay) {
    ScopedTestConsole console;
    console::Screen().Cells().fill(console::Cell{'x', 0x02});
    ui::DrawBigText("VELMORAK", " ", 5, 9, 0x17);
    // Eight characters of eight cells each make the width of 64: columns 9 to 72, on rows 5 to 12.
    EXPECT_EQ(ScreenPicture(5, 9, 64, console::Cell{32, 0x17}), FontPicture("VELMORAK"));
    // Unlit cells and everything around the block keep what they had.
    for (int row = 1; row <= console::kScreenRows; ++row) {
        for (int column = 1; column <= console::kScreenColumns; ++column) {
            const console::Cell cell = console::Screen().At(row, column);
            if (cell != console::Cell{32, 0x17}) {
                ASSERT_EQ(cell, (console::Cell{'x', 0x02})) << row << "," << column;
            }
        }
    }
}

TEST(DrawBigText, EmptyFillDrawsFullBlocksAndHighCharactersUseTheirLowerSevenBits) {
    ScopedTestConsole console;
    // 'A' + 128 is 193, and 193 & 127 is 65 again, so the glyph must be that of a plain A.
    ui::DrawBigText(std::string(1, static_cast<char>('A' + 128)), "", 1, 1, 0x0E);
    EXPECT_EQ(ScreenPicture(1, 1, 8, console::Cell{219, 0x0E}), FontPicture("A"));
}

TEST(DrawBigText, EmptyTextDrawsNothing) {
    ScopedTestConsole console;
    const console::TextScreen before = console::Screen();
    ui::DrawBigText("", "*", 1, 1, 0x0E);
    EXPECT_EQ(console::Screen().Cells(), before.Cells());
}

TEST(RomFont8x8, IsThePcPattern) {
    // The PC's smiley and its solid triangles (not the arrows of 24 to 27), a blank 0.
    EXPECT_EQ(ui::RomFont8x8[1], (std::array<uint8_t, 8>{0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}));
    // Each byte is one row, top first, with the left pixel in the high bit. 0x80, 0xE0, 0xF8 and
    // 0xFE are 1, 3, 5 and 7 pixels from the left edge, so this triangle points right.
    EXPECT_EQ(ui::RomFont8x8[16], (std::array<uint8_t, 8>{0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}));
    EXPECT_EQ(ui::RomFont8x8[30], (std::array<uint8_t, 8>{0x00, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(ui::RomFont8x8[0], (std::array<uint8_t, 8>{}));
    EXPECT_EQ(ui::RomFont8x8[' '], (std::array<uint8_t, 8>{}));
    EXPECT_NE(ui::RomFont8x8['A'], ui::RomFont8x8['B']);
}

TEST(ScreenRegion, SaveThenRestoreGivesTheCellsBack) {
    ScopedTestConsole console;
    FillVariedScreen();
    const console::TextScreen before = console::Screen();
    // Regions are given as top, left, bottom, right with both ends included, so columns 28 to 56
    // need 56 - 28 + 1 = 29 cells. The block below covers 3 rows of 6 columns.
    std::array<console::Cell, 29> saved{};
    ui::SaveScreenRegion(saved, 24, 28, 24, 56);
    std::array<console::Cell, 6 * 3> block{};
    ui::SaveScreenRegion(block, 2, 75, 4, 80);
    // The text covers columns 20 to 59, more than was saved on either side, so the check of column
    // 27 can show that restoring leaves the neighbours alone.
    ui::WriteScreenText(std::string(40, '#'), 24, 20, 0x70);
    ui::WriteScreenText(std::string(20, '@'), 2, 70, 0x4F);
    ui::WriteScreenText(std::string(20, '@'), 3, 70, 0x4F);
    ui::RestoreScreenRegion(saved, 24, 28, 24, 56);
    ui::RestoreScreenRegion(block, 2, 75, 4, 80);
    for (int column = 28; column <= 56; ++column) EXPECT_EQ(console::Screen().At(24, column), before.At(24, column));
    for (int row = 2; row <= 4; ++row) {
        for (int column = 75; column <= 80; ++column)
            EXPECT_EQ(console::Screen().At(row, column), before.At(row, column));
    }
    EXPECT_EQ(console::Screen().At(24, 27), (console::Cell{'#', 0x70}));
}

TEST(ScreenRegion, ShortBufferTakesOnlyItsFirstCells) {
    ScopedTestConsole console;
    FillVariedScreen();
    std::array<console::Cell, 3> small{};
    // The region spans the whole screen but the buffer holds three cells. They are filled along
    // the row from the top left, so small[2] is row 1, column 3.
    ui::SaveScreenRegion(small, 1, 1, 25, 80);
    EXPECT_EQ(small[2], console::Screen().At(1, 3));
    const console::TextScreen before = console::Screen();
    // The three cells land on columns 10 to 12 of row 10; column 13 is the first that must stay as
    // it was.
    ui::RestoreScreenRegion(small, 10, 10, 25, 80);
    EXPECT_EQ(console::Screen().At(10, 12), small[2]);
    EXPECT_EQ(console::Screen().At(10, 13), before.At(10, 13));
}

TEST(WriteScreenText, WritesCellsWithoutCursorColourOrScrolling) {
    ScopedTestConsole console;
    console::TextScreen& screen = console::Screen();
    screen.SetColour(14, 1);
    screen.GotoRowColumn(3, 4);
    // Of the six characters, a, b and c fill columns 78 to 80, and the rest carry on at column 1
    // of row 2.
    ui::WriteScreenText("abcdef", 1, 78, 0x70);
    EXPECT_EQ(RowText(screen, 1), std::string(77, ' ') + "abc");
    EXPECT_EQ(RowText(screen, 2), "def");
    EXPECT_EQ(screen.At(2, 1), (console::Cell{'d', 0x70}));
    EXPECT_EQ(screen.CursorRow(), 3);
    EXPECT_EQ(screen.CursorColumn(), 4);
    EXPECT_EQ(screen.Attribute(), 0x1E);
    // The last cell of the screen: nothing scrolls, the rest is dropped.
    ui::WriteScreenText("XYZ", 25, 80, 0x07);
    EXPECT_EQ(RowText(screen, 25), std::string(79, ' ') + "X");
    // Row 1 still holds its text, so writing to the last cell did not move the screen up, and the
    // dropped Y and Z did not wrap round to the top.
    EXPECT_EQ(RowText(screen, 1), std::string(77, ' ') + "abc");
    const console::TextScreen before = screen;
    ui::WriteScreenText("", 5, 5, 0x70);
    EXPECT_EQ(screen.Cells(), before.Cells());
}

}  // namespace
}  // namespace velmorak
