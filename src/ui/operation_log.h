// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of this run and how each ended, for the lines the program writes to
// standard error when it ends (the full screen leaves nothing behind in the terminal).
#pragma once

#include <string>
#include <string_view>

#include "base/outcome.h"
#include "drives/drive_id.h"

namespace velmorak::ui {

// Held by the menu around one operation: records the operation under `name`, and when it
// ends (returned, abandoned, or cut short by the end of the run) its closing line: the
// outcome's, or else the last closing line its dialogue said.
class OperationRecord {
public:
    explicit OperationRecord(std::string_view name);
    ~OperationRecord();
    OperationRecord(const OperationRecord&) = delete;
    OperationRecord& operator=(const OperationRecord&) = delete;

    // How the operation ended: its closing line, its notes and its drives are recorded from
    // it, not from the screen. An abandon at the exit popup is recorded as such all the same.
    void Finish(const base::OperationOutcome& outcome);

private:
    int exceptions_;  // uncaught exceptions when the operation began
};

// The running operation was abandoned at the exit popup.
void RecordOperationAbandoned();
// The running operation's drives were chosen: the summary names them however it ends.
void RecordOperationDrives(const drives::DrivePair& drives);

// What the running operation's dialogue said that can close it, for an operation that
// ends without an outcome (the keys ran out, a stop signal): a result or an error line
// (its outer blanks dropped), and its closing prompt ("Type any key to exit", a delete
// question in its place, the key after a line that asks for it itself: "... press any key
// to exit"). An operation cut short before its closing prompt shows no result.
void RecordClosingLine(std::string_view line);
void RecordClosingPrompt();
// The key that acknowledges the line just said: the closing prompt when that line asks for
// the key to exit.
void RecordLineAcknowledged();

// One line per operation of the run, in order, "NAME (ROLE X:, ROLE Y:): CLOSING LINE";
// empty when no operation ran.
std::string OperationSummary();
void ClearOperationLog();

}  // namespace velmorak::ui
