// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_dialogue.h"

#include <string>

#include "drives/drive_queries.h"
#include "ui/interrupt_keys.h"

namespace velmorak {

std::string_view BatchLine(std::string_view line) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

void BatchDialogue::Begin(std::string_view heading, bool) { Say(Severity::Heading, heading); }

OperationOutcome BatchDialogue::Run(const std::function<OperationOutcome()>& body) {
    // Nobody types: no exit popup can abandon the body.
    return body();
}

void BatchDialogue::BetweenSteps() { ServicePendingEvents(); }

StepEnd BatchDialogue::AskDrive(DriveId& drive) {
    const std::string prompt = " " + std::string(drive.RoleWord()) + " drive letter ? ";
    drive.letter = console_.LetterOf(drive.RoleWord());
    if (drive.letter == 0) {
        Say(Severity::Error, prompt);
        return MakeOutcome(Ending::Failed, std::string(OutcomeLine(prompt)));
    }
    Say(Severity::Detail, prompt + drive.Name());
    if (StepEnd end = MakeReady(drive)) return end;
    if (GetDiskInfo(drive.letter).SectorsPerCluster != -1) return kGoOn;
    const std::string_view line = " Drive does not exist or is not formatted ... Exit (Y/N) ";
    Say(Severity::Error, line);
    return MakeOutcome(Ending::Refused, std::string(OutcomeLine(line)));
}

Result<DrivePair, OperationOutcome> BatchDialogue::ChooseDrives(Role first, Role second) {
    DrivePair pair{{0, first}, {0, second}};
    if (StepEnd end = AskDrive(pair.first)) return Failure(std::move(*end));
    if (StepEnd end = AskDrive(pair.second)) return Failure(std::move(*end));
    return pair;
}

// The batch drives are never floppy drives: there is no disk to ask for.
StepEnd BatchDialogue::MakeReady(const DriveId&) { return kGoOn; }

void BatchDialogue::Say(Severity, std::string_view line) {
    if (OutcomeLine(line).empty()) return;
    console_.WriteLine(BatchLine(line));
}

void BatchDialogue::BeginProgress(int64_t total_bytes) { console_.ProgressWatcher().Begin(total_bytes); }
void BatchDialogue::AdvanceProgress(int64_t done_bytes) { console_.ProgressWatcher().Advance(done_bytes); }
void BatchDialogue::EndProgress() { console_.ProgressWatcher().End(); }

}  // namespace velmorak
