// SPDX-License-Identifier: GPL-3.0-or-later
// The title screen and the menu in one process: the cells and colours of both screens,
// the menu keys, and the help's way back to the menu.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ui/interrupt_keys.h"
#include "frontend/main_menu.h"
#include "ui/screen/rom_font_8x8.h"
#include "frontend/title_screen.h"
#include "host/drive_map.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

using testing::RowText;
using testing::ScopedTestClock;
using testing::ScopedTestConsole;

// Plays scripted keys through the title screen, the menu and the help, and compares the screens
// the program showed. TitleScreen runs to its end within one call, and the test console keeps a
// copy of the screen at each key wait: index 0 is the title, 1 the menu, and later ones depend on
// the keys. The transition test uses a console of its own that reports itself as paced and keeps
// the first step. The last test needs no screen and checks how a key press becomes a menu key.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { clock_->reading = {1993, 3, 7, 21, 5, 7, 0}; }
    void TearDown() override {
        // Both settings live outside the fixture's members, so they are cleared here or the next
        // test would start with them.
        ui::DisarmInterruptKeys();
        console::SetKeyTrap({});
    }
    // Runs the program from its title with `keys` and checks that key 9 ended it.
    const std::vector<console::TextScreen>& Run(const std::string& keys) {
        console_->AddKeys(keys);
        frontend::TitleScreen();
        // A key left over means the program ended before the script did.
        EXPECT_EQ(console_->KeysLeft(), 0u);
        return console_->Waits();
    }

    ScopedTestConsole console_;
    ScopedTestClock clock_;
};

TEST_F(MenuTest, TitleScreenCellsAndColours) {
    std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
    specs[2] = host::DriveSpec{"disk.img", 0};
    host::SetDriveMap(specs);
    const console::TextScreen title = Run("x9").at(0);
    // The map outlives the run, so it is emptied for the tests that follow.
    host::ClearDriveMap();
    // VELMORAK in big letters: lit pixels are blanks on blue, all else black.
    for (int g = 0; g < 8; ++g) {
        for (int i = 0; i < 8; ++i) {
            for (int b = 0; b < 8; ++b) {
                // The leftmost pixel is bit 7, so b = 0 tests 0x80 and b = 7 tests 0x01. Eight
                // columns a letter take the word from column 9 to 72.
                const bool lit = ui::RomFont8x8[static_cast<uint8_t>("VELMORAK"[i])][g] & (0x80 >> b);
                EXPECT_EQ(title.At(5 + g, 9 + 8 * i + b), (console::Cell{32, static_cast<uint8_t>(lit ? 0x17 : 0x00)}));
            }
        }
    }
    EXPECT_EQ(RowText(title, 14), std::string(30, ' ') + "Beta Version 1.10");
    EXPECT_EQ(title.At(14, 31).attribute, 0x0E);
    EXPECT_EQ(RowText(title, 15), std::string(8, ' ') + "C: disk.img") << "the drive map";
    EXPECT_EQ(title.At(15, 9).attribute, 0x07);
    EXPECT_EQ(RowText(title, 19), std::string(15, ' ') + " The principal purpose of VELMORAK is to quickly");
    EXPECT_EQ(RowText(title, 20), std::string(15, ' ') + "install or restore custom configurations of OS/2.");
    EXPECT_EQ(title.At(20, 16).attribute, 0x0F);
    EXPECT_EQ(RowText(title, 22), std::string(26, ' ') + "Press any key to continue ...");
    EXPECT_EQ(title.CursorRow(), 22);
    EXPECT_EQ(title.CursorColumn(), 56);
    for (const int row : {1, 2, 3, 4, 17, 18, 21, 23, 24, 25}) EXPECT_EQ(RowText(title, row), "") << row;
    EXPECT_LE(RowText(title, 13).size(), 72u);
}

TEST_F(MenuTest, MenuCellsAndColours) {
    const console::TextScreen menu = Run("x9").at(1);
    EXPECT_EQ(RowText(menu, 2), "    March 7, 1993");
    EXPECT_EQ(RowText(menu, 6), "    Press 'H' or a numeral to select from the menu below.");
    EXPECT_EQ(menu.At(6, 5).attribute, 0x0E);
    EXPECT_EQ(RowText(menu, 8), "    H) Display help narrative");
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(menu.At(8, column).attribute, 0x0E);
    for (const int row : {10, 11, 12, 14, 15, 16, 18}) {
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(menu.At(row, column).attribute, 0x0F) << row << "," << column;
    }
    EXPECT_EQ(menu.At(8, 5).attribute, 0x0F);
    EXPECT_EQ(menu.At(25, 80), (console::Cell{32, 0x0F}));
    EXPECT_EQ(menu.CursorRow(), 19);
    EXPECT_EQ(menu.CursorColumn(), 1);
}

TEST_F(MenuTest, KeysOutsideTheTableBeepAndRunAFullPass) {
    // The last two are extended keys, a NUL and a code. Their length is given because a plain
    // literal would end at the NUL, and the H in the second must not open the help.
    const std::string keys[] = {"q", "0", "7", "\x1b", "\x03", "\r", std::string("\0;", 2), std::string("\0H", 2)};
    for (const auto& key : keys) {
        *console_ = testing::TestConsole("x" + key + "9");
        // The console was just replaced, so bells and waits count from zero: the title, the menu,
        // and the menu again after the beep.
        frontend::TitleScreen();
        EXPECT_EQ(console_->Bells(), 1) << static_cast<int>(key[0]);
        ASSERT_EQ(console_->Waits().size(), 3u);
        EXPECT_EQ(RowText(console_->Waits()[2], 18), "    9) Exit");
        EXPECT_EQ(console_->KeysLeft(), 0u);
    }
}

TEST_F(MenuTest, ExitClearsTheScreen) {
    Run("x9");
    EXPECT_EQ(testing::ScreenText(console::Screen()), std::string(25, '\n'));
    EXPECT_EQ(console_->Bells(), 0);
}

TEST_F(MenuTest, HelpPagesThenBackToTheMenu) {
    const auto& waits = Run("xhabc9");
    // Title, menu, three help pages, then the menu that takes the 9.
    ASSERT_EQ(waits.size(), 6u);
    EXPECT_EQ(RowText(waits[2], 10), "  QUICK START USAGE ADVICE:");
    EXPECT_EQ(RowText(waits[3], 13), "     1) Reserved sectors (includes boot sector)");
    EXPECT_EQ(RowText(waits[5], 18), "    9) Exit");
}

TEST_F(MenuTest, YesAtAPopupInTheHelpReturnsToTheMenu) {
    // Esc on page 1 and a key; the popup over page 1; "y".
    const auto& waits = Run("xH\x1bqy9");
    // Six keys give five waits, because Esc and the q after it are both spent on page 1.
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_EQ(RowText(waits[3], 22), "  Press any key for next page ...");
    EXPECT_EQ(RowText(waits[3], 24), std::string(27, ' ') + "Exit proceedure (Y/N) ?");
    EXPECT_EQ(RowText(waits[4], 6), "    Press 'H' or a numeral to select from the menu below.");
    EXPECT_EQ(console_->Bells(), 1);
}

// A console that shows transitions at their pace and counts the steps it was shown.
class PacedConsole final : public console::ConsoleDevice {
public:
    explicit PacedConsole(std::string keys) : keys_(std::move(keys)) {}
    std::optional<console::TextScreen> first_step;  // the screen at the first step of a transition
    void Show(const console::TextScreen&) override {}
    void Refresh(const console::TextScreen& screen) override {
        if (!first_step) first_step = screen;
    }
    void BeginKeyWait(const console::TextScreen&) override {}
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override {
        // A zero timeout is a poll. It gets no key, so polling during a transition cannot eat the
        // script.
        if (timeout_ms == 0) return std::nullopt;
        // Throwing ends a program that asks for more keys than were scripted, where a wait would
        // hang the test.
        if (next_ == keys_.size()) throw console::InputExhausted();
        return console::KeyPress{static_cast<uint8_t>(keys_[next_++]), 0};
    }
    void Bell() override {}
    bool Paced() const override { return true; }

private:
    std::string keys_;
    size_t next_ = 0;
};

TEST(MenuTransition, FollowsTheParityOfTheRoundedSecond) {
    struct Case {
        int second, hundredths;
        bool dissolve;
    };
    // An exact half goes to the even neighbour.
    const Case cases[] = {{7, 0, true},   {7, 50, false}, {6, 49, false}, {6, 50, false},
                          {5, 50, false}, {4, 51, true},  {59, 49, true}, {0, 0, false}};
    // An odd rounded second dissolves and an even one wipes: 7.50 rounds to 8 and wipes, 4.51
    // rounds to 5 and dissolves.
    for (const auto& c : cases) {
        ScopedTestClock clock;
        clock->reading = {2026, 5, 4, 10, 30, c.second, c.hundredths};
        auto console = std::make_unique<PacedConsole>("x9");
        // The console's owner is about to change, so this pointer is what reaches first_step until
        // the old console is put back.
        PacedConsole* paced = console.get();
        auto previous = console::InstallConsole(std::move(console));
        console::Screen() = console::TextScreen();
        frontend::TitleScreen();
        // At the first step of the dissolve every letter of the title has moved toward the
        // blank; the wipe has blanked only the first cells of some bands.
        ASSERT_TRUE(paced->first_step.has_value());
        // Column 31 of row 14 holds the B of Beta. A dissolve has lowered its code toward the
        // blank's 32; a wipe has not reached it.
        const uint8_t b_of_beta = paced->first_step->At(14, 31).character;
        if (c.dissolve) {
            EXPECT_LT(b_of_beta, 'B') << c.second << "." << c.hundredths;
        } else {
            EXPECT_EQ(b_of_beta, 'B') << c.second << "." << c.hundredths;
        }
        console::InstallConsole(std::move(previous));
        ui::DisarmInterruptKeys();
        console::SetKeyTrap({});
    }
}

// A letter is folded to upper case, while [, which follows Z in the code table, and codes above
// 127 stay as they are. An extended key becomes a NUL and its code, so 59 gives a NUL and a
// semicolon.
TEST(MenuKey, FoldsLettersOnlyAndKeepsExtendedKeys) {
    struct Case {
        console::KeyPress key;
        std::string menu_key;
    };
    const Case cases[] = {
        {{'h', 0}, "H"},
        {{'H', 0}, "H"},
        {{'z', 0}, "Z"},
        {{'9', 0}, "9"},
        {{'[', 0}, "["},
        {{130, 0}, "\x82"},
        {{0, 59}, std::string("\0;", 2)},
        {{27, 0}, "\x1b"},
    };
    for (const auto& c : cases) EXPECT_EQ(frontend::MenuKey(c.key), c.menu_key) << static_cast<int>(c.key.character);
}

}  // namespace
}  // namespace velmorak
