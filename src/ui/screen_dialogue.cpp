// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen_dialogue.h"

#include <string>

#include "console/console.h"
#include "console/progress_observer.h"
#include "drives/drive_claims.h"
#include "drives/drive_queries.h"
#include "drives/drive_selection.h"
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"
#include "ui/operation_log.h"

namespace velmorak::ui {

namespace {

// Moves the cursor to column 3 with blanks, on a new line when it is already past it.
void TabToColumnThree() {
    auto& screen = console::Screen();
    // From column 10 the line ends first and two blanks then lead to column 3; at column 3 itself
    // nothing is printed.
    if (screen.CursorColumn() > 3) screen.LineEnd();
    while (screen.CursorColumn() < 3) screen.Print(" ");
}

// The question that deletes an image file once its operation is done (" Delete
// X:VELMORAK.SYS (Y/N) ? "): the operation's closing prompt.
bool IsDeleteQuestion(std::string_view question) {
    // The outer blanks are dropped first, since the tests below match the exact start and end of
    // the question.
    const std::string_view text = drives::OutcomeLine(question);
    return text.starts_with("Delete ") && text.ends_with("(Y/N) ?");
}

}  // namespace

// The split choice is kept because Say later uses it to pick the window for detail lines. The
// windows must be open before the heading is said.
void ScreenDialogue::Begin(std::string_view heading, bool split_log) {
    split_ = split_log;
    console::TextScreen& screen = console::Screen();
    if (split_) {
        OpenSplitWindow(windows_);
    } else {
        screen.ClearWindow();
    }
    Say(drives::Severity::Heading, heading);
}

// Turns a ResumeJump from the body, or from the last servicing of events, into an Abandoned
// outcome. In the second case the body's finished outcome is dropped. Other exceptions pass
// through to the caller.
base::OperationOutcome ScreenDialogue::Run(const std::function<base::OperationOutcome()>& body) {
    try {
        base::OperationOutcome outcome = body();
        // The operation's last step boundary: a press at its closing key wait opens the
        // popup before the menu disarms the traps.
        ServicePendingEvents();
        return outcome;
    } catch (const ResumeJump&) {
        // Abandoned: the body's objects have been released on the way here.
        return base::MakeOutcome(base::Ending::Abandoned, "Abandoned");
    }
}

void ScreenDialogue::BetweenSteps() { ServicePendingEvents(); }

// Reads one letter and tells the caller to accept it, ask again or stop. `stop` holds an outcome
// whenever the answer is Stop, and ChooseDrives relies on that when it dereferences it.
ScreenDialogue::Answer ScreenDialogue::AskOneDrive(drives::DriveId& drive, drives::StepEnd& stop) {
    auto& screen = console::Screen();
    screen.Print(" ");
    screen.Print(drive.RoleWord());
    screen.Print(" drive letter ? ");
    drive.letter = console::WaitUpperCaseKey();
    screen.PrintLine(std::string_view(&drive.letter, 1));

    std::string_view question;
    // Checked first, so that only A to Z reach the readiness probe and the disk query.
    if (drive.letter < 'A' || drive.letter > 'Z') {
        question = " Invalid drive letter ... Exit (Y/N) ";
    } else {
        // A floppy has to be inserted and ready before its disk information is asked for.
        stop = MakeReady(drive);
        if (stop) return Answer::Stop;
        // A value of -1 marks a drive that cannot be used; the user may then leave or enter
        // another letter.
        if (drives::GetDiskInfo(drive.letter).SectorsPerCluster != -1) return Answer::Accepted;
        question = " Drive does not exist or is not formatted ... Exit (Y/N) ";
    }
    screen.PrintLine(question);
    if (console::WaitUpperCaseKey() == 'Y') {
        stop = base::MakeOutcome(base::Ending::Abandoned, std::string(drives::OutcomeLine(question)));
        return Answer::Stop;
    }
    return Answer::AskAgain;
}

base::Result<drives::DrivePair, base::OperationOutcome> ScreenDialogue::ChooseDrives(drives::Role first,
                                                                                     drives::Role second) {
    // Letter 0 stands for not yet chosen; AskOneDrive overwrites it on each attempt.
    drives::DrivePair pair{{0, first}, {0, second}};
    drives::StepEnd stop;
    for (;;) {
        console::Screen().LineEnd();
        const Answer answer = AskOneDrive(pair.first, stop);
        if (answer == Answer::Stop) return base::Failure(std::move(*stop));
        if (answer == Answer::Accepted) break;
    }
    // A separate loop, so a wrong second letter does not ask for the first drive again.
    for (;;) {
        const Answer answer = AskOneDrive(pair.second, stop);
        if (answer == Answer::Stop) return base::Failure(std::move(*stop));
        if (answer == Answer::Accepted) break;
    }
    // Reached only when both drives are accepted; an operation stopped during selection records no
    // drives here.
    RecordOperationDrives(pair);
    return pair;
}

// Loops until the floppy is ready and claimed, or ends with a refusal. A drive without a floppy
// slot goes on at once, with no prompt or probe.
drives::StepEnd ScreenDialogue::MakeReady(const drives::DriveId& drive) {
    const int slot = drive.FloppySlot();
    if (slot < 0) return drives::kGoOn;

    auto& screen = console::Screen();
    const std::string_view role = drive.RoleWord();
    for (;;) {
        // The slot remembers the role of the disk last asked for, so the insert prompt appears
        // only when a different role is needed.
        if (drives::gFloppyContents[slot] != role) {
            TabToColumnThree();
            screen.PrintLine(drives::InsertPromptLine(drive.letter, role));
            TabToColumnThree();
            screen.PrintLine(drives::kInsertPromptKeyLine);
            console::WaitKey();
            screen.LineEnd();
            // Stored before the probe, so a retry after a not-ready line does not repeat the
            // insert prompt.
            drives::gFloppyContents[slot] = std::string(role);
        }
        const int16_t readiness = drives::ProbeDriveReady(drive.letter);
        // Codes 1 and 2 can be retried: after a key the drive is probed again. Codes other than
        // these and 0 end in the refusal below.
        if (readiness == 1 || readiness == 2) {
            screen.PrintLine(drives::NotReadyLine(drive.letter, readiness));
            console::WaitKey();
            continue;
        }
        // Another disk may be behind the path now: the operation's claims follow it.
        if (readiness == 0) {
            // A ready disk is accepted only if the claim can follow it; otherwise the loop goes
            // round and probes again.
            if (drives::DriveClaims::TryFollowFloppy(drive)) return drives::kGoOn;
            Stop(drives::InUseLine(drive.letter));
            continue;
        }
        const std::string line = drives::NotReadyLine(drive.letter, readiness);
        Stop(line);
        return base::MakeOutcome(base::Ending::Refused, line);
    }
}

// Detail lines go to the lower window when the log is split, and the upper one is selected again
// right after, so the next output lands there. Only results and errors can become the operation's
// closing line.
void ScreenDialogue::Say(drives::Severity severity, std::string_view line) {
    console::TextScreen& screen = console::Screen();
    const bool lower = split_ && severity == drives::Severity::Detail;
    if (lower) SwitchToLowerWindow(windows_);
    screen.PrintLine(line);
    if (lower) SwitchToUpperWindow(windows_);
    if (severity == drives::Severity::Result || severity == drives::Severity::Error) RecordClosingLine(line);
}

void ScreenDialogue::EndLine() { console::Screen().LineEnd(); }

void ScreenDialogue::Beep() { console::Beep(); }

void ScreenDialogue::Acknowledge() {
    // Recorded before the wait: if the run is cut short at this key, a line that asked for the key
    // to exit still counts as the result.
    RecordLineAcknowledged();
    console::WaitKey();
}

bool ScreenDialogue::AskYesNo(std::string_view question) {
    console::Screen().PrintLine(question);
    if (IsDeleteQuestion(question)) RecordClosingPrompt();
    // Handles a pending interrupt key before the answer is read; an abandon here leaves the
    // question unanswered. Any answer other than Y counts as no.
    BetweenSteps();
    return console::WaitUpperCaseKey() == 'Y';
}

// The prompt is recorded before events are serviced and the key is read, so an operation cut short
// at either step keeps its closing line. The line ends move the cursor only after the prompt is on
// its row.
void ScreenDialogue::AwaitClose(int line_ends) {
    PrintTypeAnyKeyToExit();
    RecordClosingPrompt();
    for (int i = 0; i < line_ends; ++i) console::Screen().LineEnd();
    BetweenSteps();
    WaitOneKey();
}

void ScreenDialogue::BeginProgress(int64_t total_bytes) {
    // Without a current observer, progress calls do nothing; the operation runs the same either
    // way.
    if (auto* observer = console::CurrentProgressObserver()) observer->Begin(total_bytes);
}

void ScreenDialogue::AdvanceProgress(int64_t done_bytes) {
    if (auto* observer = console::CurrentProgressObserver()) observer->Advance(done_bytes);
}

void ScreenDialogue::EndProgress() {
    if (auto* observer = console::CurrentProgressObserver()) observer->End();
}

void ScreenDialogue::BeginCounter(const CounterColumns& columns) {
    // Kept for UpdateCounter, which prints its values at these columns on the row where the labels
    // stand.
    counter_ = columns;
    console::TextScreen& screen = console::Screen();
    screen.GotoRowColumn(screen.CursorRow(), 1);
    screen.Print(columns.label);
    screen.GotoRowColumn(screen.CursorRow(), columns.timeLabelColumn);
    screen.Print(columns.timeLabel);
}

void ScreenDialogue::UpdateCounter(std::string_view count, std::string_view time) {
    console::TextScreen& screen = console::Screen();
    // The row is read once and no line is ended, so each update overwrites the one before.
    const int row = screen.CursorRow();
    screen.GotoRowColumn(row, counter_.countColumn);
    screen.Print(count);
    screen.GotoRowColumn(row, counter_.timeColumn);
    screen.Print(time);
    if (unreadable_ > 0) {
        // " 12 unreadable" where the row has room for it, " 12 bad" where it has not.
        const std::string count = " " + std::to_string(unreadable_);
        // Counts the cells from just after the time to the right edge. With 80 columns, a time of
        // 8 characters at column 60 leaves 80 - 68 + 1 = 13; " 12 unreadable" needs 14, so " 12
        // bad" is printed.
        const int room = console::kScreenColumns - (counter_.timeColumn + static_cast<int>(time.size())) + 1;
        const std::string words = count + " unreadable";
        screen.Print(static_cast<int>(words.size()) <= room ? words : count + " bad");
    }
}

// Leaves the counter row, so that later lines do not overwrite the final values.
void ScreenDialogue::EndCounter() { console::Screen().LineEnd(); }

// Takes the place of the closing prompt, so it is recorded as one before the wait. White on black
// is set again before events are serviced, so later output does not inherit the yellow.
bool ScreenDialogue::AskAtClose(std::string_view question) {
    console::TextScreen& screen = console::Screen();
    screen.GotoRowColumn(screen.CursorRow(), 2);
    screen.SetColour(14, 0);
    screen.Print(question);
    screen.SetColour(15, 0);
    RecordClosingPrompt();
    BetweenSteps();
    return console::WaitUpperCaseKey() == 'Y';
}

}  // namespace velmorak::ui
