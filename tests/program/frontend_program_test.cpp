// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in scripted mode: the title, the menu, the menu keys, the help pages
// and the ways out, read from the frames it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"

namespace velmorak::testing {
namespace {

class FrontendProgramTest : public ::testing::Test {
protected:
    // The program with one folder drive, so that no demo drives are made.
    ProgramRun Run(const std::string& keys) const { return RunProgram({"D=" + scratch_.path().string()}, keys); }

    static void ExpectMenu(const Frame& frame) {
        const std::vector<std::string> rows = {
            "    Press 'H' or a numeral to select from the menu below.",
            "",
            "    H) Display help narrative",
            "",
            "    1) Backup  system area to   VELMORAK.SYS",
            "    2) Compare system area with VELMORAK.SYS",
            "    3) Restore system area from VELMORAK.SYS",
            "",
            "    4) Backup  file   area to   VELMORAK.DAT",
            "    5) Compare file   area with VELMORAK.DAT",
            "    6) Restore file   area from VELMORAK.DAT",
            "",
            "    9) Exit",
        };
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(frame.Row(6 + static_cast<int>(i)), rows[i]) << frame.Text();
        EXPECT_EQ(frame.Row(1), "");
        EXPECT_EQ(frame.Row(2).substr(0, 4), "    ");
        EXPECT_NE(frame.Row(2).find(", 2"), std::string::npos) << frame.Row(2);  // "Month d, 2yyy"
        for (int row = 19; row <= 25; ++row) EXPECT_EQ(frame.Row(row), "");
    }

    ScratchDir scratch_;
};

TEST_F(FrontendProgramTest, TitleThenMenuThenKey9ExitsWithStatus0) {
    const ProgramRun run = Run("x9");
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    ASSERT_EQ(run.frames.size(), 2u) << run.Transcript();
    const Frame& title = run.frames[0];
    EXPECT_EQ(title.Row(14), std::string(30, ' ') + "Beta Version 1.10");
    EXPECT_EQ(title.Row(19), std::string(15, ' ') + " The principal purpose of VELMORAK is to quickly");
    EXPECT_EQ(title.Row(20), std::string(15, ' ') + "install or restore custom configurations of OS/2.");
    EXPECT_EQ(title.Row(22), std::string(26, ' ') + "Press any key to continue ...");
    // The big letters are blanks on blue; the notice line starts at column 9, and so does
    // the drive map on the contact lines.
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(title.Row(row), "") << row;
    EXPECT_EQ(title.Row(13).substr(0, 8), std::string(8, ' '));
    EXPECT_NE(title.Row(13), std::string(8, ' '));
    EXPECT_EQ(title.Row(15), std::string(8, ' ') + "D: " + scratch_.path().string() + "/");
    EXPECT_EQ(title.Row(16), "");
    ExpectMenu(run.frames[1]);
}

TEST_F(FrontendProgramTest, TitleRowsShowAPathsLettersOrAQuestionMarkEach) {
    // é is a letter of the screen's characters, ł is not; a path is UTF-8 either way.
    const std::filesystem::path folder = scratch_.path() / "caf\u00e9-\u0142\u00f3d\u017a";
    std::filesystem::create_directory(folder);
    const ProgramRun run = RunProgram({"D=" + folder.string()}, "x9");
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames[0].Row(15), std::string(8, ' ') + "D: " + scratch_.path().string() + "/caf\u00e9-?\u00f3d?/")
        << run.frames[0].Text();
}

TEST_F(FrontendProgramTest, TheTitleKeyIsConsumed) {
    // "9" ends the title screen; the menu then waits for a key that never comes.
    const ProgramRun run = Run("9");
    EXPECT_EQ(run.exit_status, 2) << run.Transcript();
    ASSERT_EQ(run.frames.size(), 2u);
    ExpectMenu(run.frames[1]);
}

TEST_F(FrontendProgramTest, InputThatEndsGivesStatus2) {
    for (const std::string& keys : std::vector<std::string>{"", "x", "xh", "xh\x1b", std::string("x\0", 2)}) {
        const ProgramRun run = Run(keys);
        EXPECT_EQ(run.exit_status, 2) << "keys of length " << keys.size() << "\n" << run.Transcript();
        EXPECT_FALSE(run.timed_out);
    }
}

TEST_F(FrontendProgramTest, KeysOutsideTheMenuRunAnotherPass) {
    // Unknown keys, Esc, Ctrl+C, Enter and an extended key (F1) at the menu.
    const std::string keys[] = {"q", "\x1b", "\x03", "\r", std::string("\0;", 2), std::string("\0H", 2), "0"};
    std::string script = "x";
    for (const auto& key : keys) script += key;
    const ProgramRun run = Run(script + "9");
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    ASSERT_EQ(run.frames.size(), 2u + std::size(keys));
    for (size_t i = 1; i < run.frames.size(); ++i) ExpectMenu(run.frames[i]);
}

TEST_F(FrontendProgramTest, HelpPagesForLowerAndUpperH) {
    for (const char* key : {"h", "H"}) {
        const ProgramRun run = Run(std::string("x") + key + "a" + std::string("\0D", 2) + "\x1b" + "z9");
        // Esc on page 3 is the trap's, not a key: "z" ends the page, and the popup opens.
        ASSERT_GE(run.frames.size(), 6u) << run.Transcript();
        const Frame& page1 = run.frames[2];
        EXPECT_EQ(page1.Row(1), "");
        EXPECT_EQ(page1.Row(2), "");
        EXPECT_EQ(page1.Row(9), "");
        EXPECT_EQ(page1.Row(10), "  QUICK START USAGE ADVICE:");
        EXPECT_EQ(page1.Row(20), "  The following details are for those users with more esoteric needs.");
        EXPECT_EQ(page1.Row(22), "  Press any key for next page ...");
        const Frame& page2 = run.frames[3];
        EXPECT_EQ(page2.Row(12), "  The system table area of a FAT based system is composed of the following:");
        EXPECT_EQ(page2.Row(13), "     1) Reserved sectors (includes boot sector)");
        EXPECT_EQ(page2.Row(14), "     2) File Allocation Table (copy 1)");
        EXPECT_EQ(page2.Row(15), "     3) File Allocation Table (copy 2)");
        EXPECT_EQ(page2.Row(16), "     4) ROOT directory");
        EXPECT_EQ(page2.Row(20), "  New drives must always be formatted for the system they will contain.");
        EXPECT_EQ(page2.Row(22), "  Press any key for next page ...");
        // Page 3 has scrolled up two rows: its row 6 is now row 4, the prompt on row 23.
        const Frame& page3 = run.frames[4];
        EXPECT_EQ(page3.Row(1), "  When the system tables are moved from VELMORAK.SYS to a new drive during a");
        EXPECT_EQ(page3.Row(4), "     CASE 1) The target drive is the same size as the original:");
        EXPECT_EQ(page3.Row(7), "     CASE 2) The target drive is larger:");
        EXPECT_EQ(page3.Row(11), "     CASE 3) The target drive is smaller:");
        EXPECT_NE(page3.Row(18).find("then all bets are off!"), std::string::npos) << page3.Text();
        EXPECT_EQ(page3.Row(23), "  Type any key to exit");
        EXPECT_EQ(page3.Row(24), "");
        EXPECT_EQ(page3.Row(25), "");
        for (const Frame* page : {&page1, &page2, &page3}) {
            for (const auto& row : page->rows) EXPECT_LE(row.size(), 80u);
        }
        EXPECT_EQ(run.exit_status, 2) << "the popup after page 3 waits for an answer";
    }
}

TEST_F(FrontendProgramTest, PopupInTheHelp) {
    struct Case {
        std::string keys;  // after "xh"
        std::string next;  // a text of the frame after the popup's
    };
    const Case cases[] = {
        {"\x1bqy", "    Press 'H' or a numeral to select from the menu below."},
        {"\x1bqY", "    Press 'H' or a numeral to select from the menu below."},
        {"\x03qn", "     1) Reserved sectors (includes boot sector)"},
        {"\x1bq\r", "     1) Reserved sectors (includes boot sector)"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run("xh" + c.keys + "9");
        ASSERT_GE(run.frames.size(), 5u) << run.Transcript();
        const Frame& popup = run.frames[3];
        EXPECT_EQ(popup.Row(24), std::string(27, ' ') + "Exit proceedure (Y/N) ?");
        EXPECT_EQ(popup.Row(22), "  Press any key for next page ...");
        EXPECT_NE(run.frames[4].Text().find(c.next), std::string::npos) << run.Transcript();
        EXPECT_EQ(run.frames[4].Row(24), "");
    }
}

TEST_F(FrontendProgramTest, AfterTheHelpTheMenuComesBack) {
    const ProgramRun run = Run("xhabc9");
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    ASSERT_EQ(run.frames.size(), 6u);
    ExpectMenu(run.frames[5]);
}

}  // namespace
}  // namespace velmorak::testing
