// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the operations of a run: the closing line the screen's dialogue said, and
// the summary lines for the ways an operation ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drives/drive_selection.h"
#include "ui/interrupt_keys.h"
#include "ui/operation_log.h"
#include "ui/screen_dialogue.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

// Runs `steps` on a screen dialogue as the operation `name` does under the menu, with
// `keys` to read, letting an exception of the end of the run through.
void RunOperation(const char* name, const std::string& keys, bool drives_chosen,
                  const std::function<void(drives::Dialogue&)>& steps) {
    // The scripted console is declared outside the try block, so it is still there while the
    // dialogue and the record are destroyed, even when the keys run out and the exception unwinds
    // them.
    testing::ScopedTestConsole console(keys);
    try {
        // The record's scope is the operation: it is gone before this function returns, on a
        // normal end and on an exception alike, so the callers read the summary of an ended
        // operation.
        const ui::OperationRecord record(name);
        ui::ScreenDialogue dialogue;
        // The steps run inside the resume point so that a step which calls JumpToResumePoint has a
        // place to come back to.
        ui::SetResumePoint([&] {
            if (drives_chosen) ui::RecordOperationDrives({{'C', drives::Role::Source}, {'D', drives::Role::Backup}});
            steps(dialogue);
        });
    } catch (const console::InputExhausted&) {
    }
}

// One scripted operation: `what` labels a failure, `keys` is all the input there is, and `summary`
// is the complete expected log with its line end.
struct SummaryCase {
    const char* what;
    const char* keys;
    bool drives_chosen;
    std::function<void(drives::Dialogue&)> steps;
    std::string summary;
};

TEST(OperationLog, SummaryLineTellsHowAnOperationWithoutOutcomeEnded) {
    const SummaryCase cases[] = {
        {"a result, a blank line and the closing key", "x", true,
         [](drives::Dialogue& d) {
             // The line is said with a leading space, yet just one space follows the colon in the
             // summary, as for the text without one that is given to Finish in the next test.
             d.Say(drives::Severity::Result, " All clusters backed up.");
             d.EndLine();
             d.AwaitClose();
         },
         "Backup (Source C:, Backup D:): All clusters backed up.\n"},
        {"the keys run out at the closing prompt with line ends after it", "", true,
         [](drives::Dialogue& d) {
             d.Say(drives::Severity::Result, " All sectors backed up.");
             d.EndLine();
             d.AwaitClose(2);
         },
         "Backup (Source C:, Backup D:): All sectors backed up.\n"},
        {"the keys run out at the delete question of a cluster restore", "", true,
         [](drives::Dialogue& d) {
             d.Say(drives::Severity::Result, " All backed up cluster images restored to the TARGET drive.");
             d.EndLine();
             // The answer is discarded because none arrives: the question throws for want of a
             // key. As it comes after the result, the summary still gives the result and not "Not
             // finished".
             static_cast<void>(d.AskAtClose(" Delete D:\\VELMORAK.DAT (Y/N) ?"));
         },
         "Backup (Source C:, Backup D:): All backed up cluster images restored to the TARGET drive.\n"},
        {"the keys run out at the delete question of a system area restore", "", true,
         [](drives::Dialogue& d) {
             d.Say(drives::Severity::Result, " System area restored.");
             static_cast<void>(d.AskYesNo(" Delete D:VELMORAK.SYS (Y/N) ? "));
         },
         "Backup (Source C:, Backup D:): System area restored.\n"},
        {"the last of the closing lines is the one recorded", "", true,
         [](drives::Dialogue& d) {
             d.Say(drives::Severity::Result, " All backed up cluster images restored to the TARGET drive.");
             d.Say(drives::Severity::Result, " D:\\VELMORAK.DAT has no checksums: not verified");
             d.AwaitClose();
         },
         "Backup (Source C:, Backup D:): D:\\VELMORAK.DAT has no checksums: not verified\n"},
        {"the keys run out after an error that asks for the key itself", "", true,
         [](drives::Dialogue& d) { d.Stop(" Drive: C is not formatted ... press any key to exit"); },
         "Backup (Source C:, Backup D:): Drive: C is not formatted ... press any key to exit\n"},
        {"the keys run out at the key after a plain error line", "", true,
         [](drives::Dialogue& d) {
             // Neither the Detail line nor the Stop text gets into this summary, unlike the Stop
             // text of the case above, which itself holds the words about the key.
             d.Say(drives::Severity::Detail, " Restore VELMORAK.DAT");
             d.Stop(" Error writing target data area");
         },
         "Backup (Source C:, Backup D:): Not finished (the keys ran out)\n"},
        {"the keys run out at a drive question", "", false,
         [](drives::Dialogue& d) { static_cast<void>(d.ChooseDrives(drives::Role::Backup, drives::Role::Source)); },
         "Backup (no drives chosen): Not finished (the keys ran out)\n"},
        {"a result line said before the drive question is no result", "", true,
         [](drives::Dialogue& d) {
             // A drive question after a result means that the operation went on, so the earlier
             // line must not be kept as its end.
             d.Say(drives::Severity::Result, " All clusters backed up.");
             static_cast<void>(d.ChooseDrives(drives::Role::Target, drives::Role::Backup));
         },
         "Backup (Source C:, Backup D:): Not finished (the keys ran out)\n"},
        {"abandoned at the exit popup", "", true,
         [](drives::Dialogue& d) {
             // The result has already been said when the jump comes, so this checks that being
             // abandoned outranks it.
             d.Say(drives::Severity::Result, " All clusters backed up.");
             ui::JumpToResumePoint();
         },
         "Backup (Source C:, Backup D:): Abandoned\n"},
        {"the closing prompt with nothing said before it", "", true, [](drives::Dialogue& d) { d.AwaitClose(); },
         "Backup (Source C:, Backup D:): no closing line\n"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The log outlives each operation. Without clearing it here, the summary would also hold
        // the lines of earlier cases and the exact comparison would fail.
        ui::ClearOperationLog();
        RunOperation("Backup", c.keys, c.drives_chosen, c.steps);
        EXPECT_EQ(ui::OperationSummary(), c.summary);
    }
    ui::ClearOperationLog();
}

TEST(OperationLog, OneLinePerOperationInOrderAndNothingOutsideThem) {
    ui::ClearOperationLog();
    EXPECT_EQ(ui::OperationSummary(), "") << "nothing for a run without an operation";
    RunOperation("Backup file area to VELMORAK.DAT", "x", true, [](drives::Dialogue& d) {
        d.Say(drives::Severity::Result, " All clusters backed up.");
        d.AwaitClose();
    });
    {
        testing::ScopedTestConsole console;
        // No dialogue takes part here: the text comes from the outcome passed to Finish, and as no
        // drives are recorded the line says so.
        ui::OperationRecord record("Compare file area with VELMORAK.DAT");
        record.Finish(
            base::MakeOutcome(base::Ending::Succeeded, "All backed up cluster images matched the TARGET drive."));
    }
    // Outside an operation (the help) neither drives, lines nor an abandon are recorded.
    ui::RecordOperationDrives({{'A', drives::Role::Source}, {'B', drives::Role::Backup}});
    // Both records above have gone out of scope, so there is no operation to attach this to. The
    // exact comparison below would show a stray third line or a change to the two finished ones.
    ui::RecordClosingLine(" Type any key to exit");
    ui::RecordOperationAbandoned();
    EXPECT_EQ(ui::OperationSummary(),
              "Backup file area to VELMORAK.DAT (Source C:, Backup D:): All clusters backed up.\n"
              "Compare file area with VELMORAK.DAT (no drives chosen): All backed up cluster images matched the "
              "TARGET drive.\n");
    ui::ClearOperationLog();
}

}  // namespace
}  // namespace velmorak
