// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of this run and how each ended, for the lines the program writes to
// standard error when it ends (the full screen leaves nothing behind in the terminal).
#pragma once

#include <string>
#include <string_view>

#include "base/outcome.h"
#include "console/text_screen.h"
#include "drives/drive_id.h"

namespace velmorak {

// Held by the menu around one operation: records the operation under `name`, and when it
// ends (returned, abandoned, or cut short by the end of the run) its closing line, taken
// from the screen as the operation left it.
class OperationRecord {
public:
    explicit OperationRecord(std::string_view name);
    ~OperationRecord();
    OperationRecord(const OperationRecord&) = delete;
    OperationRecord& operator=(const OperationRecord&) = delete;

    // How the operation ended: its closing line, its notes and its drives are recorded from
    // it, not from the screen. An abandon at the exit popup is recorded as such all the same.
    void Finish(const OperationOutcome& outcome);

private:
    int exceptions_;  // uncaught exceptions when the operation began
};

// The running operation was abandoned at the exit popup.
void RecordOperationAbandoned();
// The running operation's drives were chosen: the summary names them however it ends.
void RecordOperationDrives(const DrivePair& drives);

// The closing line of an operation on `screen`: the last non-empty row at or above the
// cursor that is not its closing prompt ("Type any key to exit", "Delete ... (Y/N) ?"),
// without outer blanks; empty when there is none. `at_closing_prompt` tells whether the
// screen ends with a closing prompt, so that the operation had come to its end.
std::string ClosingLine(const TextScreen& screen, bool& at_closing_prompt);

// A row (without outer blanks) that is a closing prompt and nothing else.
bool IsClosingPrompt(std::string_view row);
// A result line that asks for the closing key itself (" ... press any key to exit"): a
// refusal or an error that ends the operation.
bool EndsWithKeyToExit(std::string_view row);

// One line per operation of the run, in order, "NAME (ROLE X:, ROLE Y:): CLOSING LINE";
// empty when no operation ran.
std::string OperationSummary();
void ClearOperationLog();

}  // namespace velmorak
