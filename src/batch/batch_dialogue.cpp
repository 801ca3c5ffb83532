// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_dialogue.h"

#include <string>

#include "drives/drive_queries.h"
#include "ui/interrupt_keys.h"

namespace velmorak::batch {

std::string_view BatchLine(std::string_view line) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

void BatchDialogue::Begin(std::string_view heading, bool) { Say(drives::Severity::Heading, heading); }

base::OperationOutcome BatchDialogue::Run(const std::function<base::OperationOutcome()>& body) {
    // Nobody types: no exit popup can abandon the body.
    return body();
}

void BatchDialogue::BetweenSteps() { ui::ServicePendingEvents(); }

drives::StepEnd BatchDialogue::AskDrive(drives::DriveId& drive) {
    const std::string prompt = " " + std::string(drive.RoleWord()) + " drive letter ? ";
    drive.letter = console_.LetterOf(drive.RoleWord());
    if (drive.letter == 0) {
        Say(drives::Severity::Error, prompt);
        return base::MakeOutcome(base::Ending::Failed, std::string(drives::OutcomeLine(prompt)));
    }
    Say(drives::Severity::Detail, prompt + drive.Name());
    if (drives::StepEnd end = MakeReady(drive)) return end;
    if (drives::GetDiskInfo(drive.letter).SectorsPerCluster != -1) return drives::kGoOn;
    const std::string_view line = " Drive does not exist or is not formatted ... Exit (Y/N) ";
    Say(drives::Severity::Error, line);
    return base::MakeOutcome(base::Ending::Refused, std::string(drives::OutcomeLine(line)));
}

base::Result<drives::DrivePair, base::OperationOutcome> BatchDialogue::ChooseDrives(drives::Role first,
                                                                                    drives::Role second) {
    drives::DrivePair pair{{0, first}, {0, second}};
    if (drives::StepEnd end = AskDrive(pair.first)) return base::Failure(std::move(*end));
    if (drives::StepEnd end = AskDrive(pair.second)) return base::Failure(std::move(*end));
    return pair;
}

// The batch drives are never floppy drives: there is no disk to ask for.
drives::StepEnd BatchDialogue::MakeReady(const drives::DriveId&) { return drives::kGoOn; }

void BatchDialogue::Say(drives::Severity, std::string_view line) {
    if (drives::OutcomeLine(line).empty()) return;
    console_.WriteLine(BatchLine(line));
}

void BatchDialogue::Warn(std::string_view line) { console_.WriteWarning(BatchLine(line)); }

void BatchDialogue::BeginProgress(int64_t total_bytes) { console_.ProgressWatcher().Begin(total_bytes); }
void BatchDialogue::AdvanceProgress(int64_t done_bytes) { console_.ProgressWatcher().Advance(done_bytes); }
void BatchDialogue::EndProgress() { console_.ProgressWatcher().End(); }

}  // namespace velmorak::batch
