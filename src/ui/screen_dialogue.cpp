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

namespace velmorak {

namespace {

// Moves the cursor to column 3 with blanks, on a new line when it is already past it.
void TabToColumnThree() {
    auto& screen = platform::Screen();
    if (screen.CursorColumn() > 3) screen.LineEnd();
    while (screen.CursorColumn() < 3) screen.Print(" ");
}

// The question that deletes an image file once its operation is done (" Delete
// X:VELMORAK.SYS (Y/N) ? "): the operation's closing prompt.
bool IsDeleteQuestion(std::string_view question) {
    const std::string_view text = OutcomeLine(question);
    return text.starts_with("Delete ") && text.ends_with("(Y/N) ?");
}

}  // namespace

void ScreenDialogue::Begin(std::string_view heading, bool split_log) {
    split_ = split_log;
    TextScreen& screen = platform::Screen();
    if (split_) {
        OpenSplitWindow(windows_);
    } else {
        screen.ClearWindow();
    }
    Say(Severity::Heading, heading);
}

OperationOutcome ScreenDialogue::Run(const std::function<OperationOutcome()>& body) {
    try {
        OperationOutcome outcome = body();
        // The operation's last step boundary: a press at its closing key wait opens the
        // popup before the menu disarms the traps.
        ServicePendingEvents();
        return outcome;
    } catch (const ResumeJump&) {
        // Abandoned: the body's objects have been released on the way here.
        return MakeOutcome(Ending::Abandoned, "Abandoned");
    }
}

void ScreenDialogue::BetweenSteps() { ServicePendingEvents(); }

ScreenDialogue::Answer ScreenDialogue::AskOneDrive(DriveId& drive, StepEnd& stop) {
    auto& screen = platform::Screen();
    screen.Print(" ");
    screen.Print(drive.RoleWord());
    screen.Print(" drive letter ? ");
    drive.letter = platform::WaitUpperCaseKey();
    screen.PrintLine(std::string_view(&drive.letter, 1));

    std::string_view question;
    if (drive.letter < 'A' || drive.letter > 'Z') {
        question = " Invalid drive letter ... Exit (Y/N) ";
    } else {
        stop = MakeReady(drive);
        if (stop) return Answer::Stop;
        if (GetDiskInfo(drive.letter).SectorsPerCluster != -1) return Answer::Accepted;
        question = " Drive does not exist or is not formatted ... Exit (Y/N) ";
    }
    screen.PrintLine(question);
    if (platform::WaitUpperCaseKey() == 'Y') {
        stop = MakeOutcome(Ending::Abandoned, std::string(OutcomeLine(question)));
        return Answer::Stop;
    }
    return Answer::AskAgain;
}

Result<DrivePair, OperationOutcome> ScreenDialogue::ChooseDrives(Role first, Role second) {
    DrivePair pair{{0, first}, {0, second}};
    StepEnd stop;
    for (;;) {
        platform::Screen().LineEnd();
        const Answer answer = AskOneDrive(pair.first, stop);
        if (answer == Answer::Stop) return Failure(std::move(*stop));
        if (answer == Answer::Accepted) break;
    }
    for (;;) {
        const Answer answer = AskOneDrive(pair.second, stop);
        if (answer == Answer::Stop) return Failure(std::move(*stop));
        if (answer == Answer::Accepted) break;
    }
    RecordOperationDrives(pair);
    return pair;
}

StepEnd ScreenDialogue::MakeReady(const DriveId& drive) {
    const int slot = drive.FloppySlot();
    if (slot < 0) return kGoOn;

    auto& screen = platform::Screen();
    const std::string_view role = drive.RoleWord();
    for (;;) {
        if (gFloppyContents[slot] != role) {
            TabToColumnThree();
            screen.PrintLine(InsertPromptLine(drive.letter, role));
            TabToColumnThree();
            screen.PrintLine(kInsertPromptKeyLine);
            platform::WaitKey();
            screen.LineEnd();
            gFloppyContents[slot] = std::string(role);
        }
        const int16_t readiness = ProbeDriveReady(drive.letter);
        if (readiness == 1 || readiness == 2) {
            screen.PrintLine(NotReadyLine(drive.letter, readiness));
            platform::WaitKey();
            continue;
        }
        // Another disk may be behind the path now: the operation's claims follow it.
        if (readiness == 0) {
            if (DriveClaims::TryFollowFloppy(drive)) return kGoOn;
            Stop(InUseLine(drive.letter));
            continue;
        }
        const std::string line = NotReadyLine(drive.letter, readiness);
        Stop(line);
        return MakeOutcome(Ending::Refused, line);
    }
}

void ScreenDialogue::Say(Severity severity, std::string_view line) {
    TextScreen& screen = platform::Screen();
    const bool lower = split_ && severity == Severity::Detail;
    if (lower) SwitchToLowerWindow(windows_);
    screen.PrintLine(line);
    if (lower) SwitchToUpperWindow(windows_);
    if (severity == Severity::Result || severity == Severity::Error) RecordClosingLine(line);
}

void ScreenDialogue::EndLine() { platform::Screen().LineEnd(); }

void ScreenDialogue::Beep() { platform::Beep(); }

void ScreenDialogue::Acknowledge() {
    RecordLineAcknowledged();
    platform::WaitKey();
}

bool ScreenDialogue::AskYesNo(std::string_view question) {
    platform::Screen().PrintLine(question);
    if (IsDeleteQuestion(question)) RecordClosingPrompt();
    BetweenSteps();
    return platform::WaitUpperCaseKey() == 'Y';
}

void ScreenDialogue::AwaitClose(int line_ends) {
    PrintTypeAnyKeyToExit();
    RecordClosingPrompt();
    for (int i = 0; i < line_ends; ++i) platform::Screen().LineEnd();
    BetweenSteps();
    WaitOneKey();
}

void ScreenDialogue::BeginProgress(int64_t total_bytes) {
    if (auto* observer = platform::CurrentProgressObserver()) observer->Begin(total_bytes);
}

void ScreenDialogue::AdvanceProgress(int64_t done_bytes) {
    if (auto* observer = platform::CurrentProgressObserver()) observer->Advance(done_bytes);
}

void ScreenDialogue::EndProgress() {
    if (auto* observer = platform::CurrentProgressObserver()) observer->End();
}

void ScreenDialogue::BeginCounter(const CounterColumns& columns) {
    counter_ = columns;
    TextScreen& screen = platform::Screen();
    screen.GotoRowColumn(screen.CursorRow(), 1);
    screen.Print(columns.label);
    screen.GotoRowColumn(screen.CursorRow(), columns.timeLabelColumn);
    screen.Print(columns.timeLabel);
}

void ScreenDialogue::UpdateCounter(std::string_view count, std::string_view time) {
    TextScreen& screen = platform::Screen();
    const int row = screen.CursorRow();
    screen.GotoRowColumn(row, counter_.countColumn);
    screen.Print(count);
    screen.GotoRowColumn(row, counter_.timeColumn);
    screen.Print(time);
}

void ScreenDialogue::EndCounter() { platform::Screen().LineEnd(); }

bool ScreenDialogue::AskAtClose(std::string_view question) {
    TextScreen& screen = platform::Screen();
    screen.GotoRowColumn(screen.CursorRow(), 2);
    screen.SetColour(14, 0);
    screen.Print(question);
    screen.SetColour(15, 0);
    RecordClosingPrompt();
    BetweenSteps();
    return platform::WaitUpperCaseKey() == 'Y';
}

}  // namespace velmorak
