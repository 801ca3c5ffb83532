// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the operations of a run: the closing line read from the screen an
// operation leaves, and the summary lines for the ways an operation ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "drives/drive_selection.h"
#include "ui/interrupt_keys.h"
#include "ui/operation_log.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

// Prints the rows (from row 3, each with its line end) and leaves the cursor after the
// last, or `cursor_after` line ends further down.
void ShowRows(TextScreen& screen, const std::vector<std::string>& rows, int cursor_after = 0) {
    screen.SetWindow(3, 23);
    screen.ClearWindow();
    for (size_t i = 0; i < rows.size(); ++i) {
        screen.Print(rows[i]);
        if (i + 1 < rows.size()) screen.LineEnd();
    }
    for (int i = 0; i < cursor_after; ++i) screen.LineEnd();
}

struct ClosingCase {
    const char* what;
    std::vector<std::string> rows;
    int cursor_after;
    std::string closing;
    bool at_prompt;
};

TEST(OperationLog, ClosingLineIsTheLastResultAboveTheClosingPrompt) {
    const ClosingCase cases[] = {
        {"result, blank row, prompt with the cursor after it",
         {" Backup file area", " All clusters backed up.", "", " Type any key to exit"},
         0,
         "All clusters backed up.",
         true},
        {"two line ends after the prompt",
         {" All sectors backed up.", "", " Type any key to exit"},
         2,
         "All sectors backed up.",
         true},
        {"the delete question of a restore",
         {" All backed up cluster images restored to the TARGET drive.", "", " Delete D:\\VELMORAK.DAT (Y/N) ?"},
         0,
         "All backed up cluster images restored to the TARGET drive.",
         true},
        {"a result that asks for the key itself",
         {" Drive: C is not formatted ... press any key to exit"},
         1,
         "Drive: C is not formatted ... press any key to exit",
         true},
        {"an error line before a plain key wait",
         {" Restore VELMORAK.DAT", " Error writing target data area"},
         1,
         "Error writing target data area",
         false},
        {"a question still waiting",
         {" Backup system area", "", " Source drive letter ? "},
         0,
         "Source drive letter ?",
         false},
        {"nothing on the screen", {}, 0, "", false},
    };
    for (const ClosingCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextScreen screen;
        ShowRows(screen, c.rows, c.cursor_after);
        bool at_prompt = !c.at_prompt;
        EXPECT_EQ(ClosingLine(screen, at_prompt), c.closing);
        EXPECT_EQ(at_prompt, c.at_prompt);
    }
}

class OperationLogRun : public ::testing::Test {
protected:
    void SetUp() override { ClearOperationLog(); }
    void TearDown() override { ClearOperationLog(); }
    // Runs `steps` as the operation `name` does under the menu, letting an exception of
    // the end of the run through.
    void Operation(const char* name, const std::vector<std::string>& rows, void (*after)() = nullptr) {
        try {
            const OperationRecord record(name);
            SetResumePoint([&] {
                RecordOperationDrives({{'C', Role::Source}, {'D', Role::Backup}});
                ShowRows(platform::Screen(), rows);
                if (after) after();
            });
        } catch (const platform::InputExhausted&) {
        }
    }
    testing::ScopedTestConsole console_;
};

TEST_F(OperationLogRun, OneLinePerOperationWithItsDrivesAndHowItEnded) {
    EXPECT_EQ(OperationSummary(), "") << "nothing for a run without an operation";
    Operation("Backup file area to VELMORAK.DAT", {" All clusters backed up.", "", " Type any key to exit"});
    Operation("Backup system area to VELMORAK.SYS", {" Copying"}, [] { JumpToResumePoint(); });
    // The keys run out at the closing prompt: the operation had come to its end.
    Operation("Compare file area with VELMORAK.DAT",
              {" All backed up cluster images matched the TARGET drive.", "", " Type any key to exit"},
              [] { throw platform::InputExhausted(); });
    // They run out at a question: no result to show.
    Operation("Restore file area from VELMORAK.DAT", {" Target drive letter ? "},
              [] { throw platform::InputExhausted(); });
    {
        const OperationRecord record("Compare system area with VELMORAK.SYS");
        ShowRows(platform::Screen(), {" Backup drive letter ? "});
    }
    EXPECT_EQ(OperationSummary(),
              "Backup file area to VELMORAK.DAT (Source C:, Backup D:): All clusters backed up.\n"
              "Backup system area to VELMORAK.SYS (Source C:, Backup D:): Abandoned\n"
              "Compare file area with VELMORAK.DAT (Source C:, Backup D:): All backed up cluster images matched the "
              "TARGET drive.\n"
              "Restore file area from VELMORAK.DAT (Source C:, Backup D:): Not finished (the keys ran out)\n"
              "Compare system area with VELMORAK.SYS (no drives chosen): Backup drive letter ?\n");
    // Outside an operation (the help) neither drives nor an abandon are recorded.
    RecordOperationDrives({{'A', Role::Source}, {'B', Role::Backup}});
    RecordOperationAbandoned();
    EXPECT_EQ(OperationSummary().find("A:"), std::string::npos);
}

}  // namespace
}  // namespace velmorak
