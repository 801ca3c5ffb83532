// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_dialogue.h"

#include <string>

#include "clusterimage/transfer_progress.h"
#include "drives/drive_queries.h"
#include "ui/interrupt_keys.h"

namespace velmorak::batch {

// Answers an operation's dialogue with nobody at the keyboard and sorts the lines it says into
// those written at once and those kept for later. Say cleans a line with PlainLine and then, by
// severity and wording, stores it among the errors or results or hands it to the console as a
// step. ChooseDrives has AskDrive settle one role after the other, and a failure there is both
// said as an error and returned as the outcome. Progress and counts of unreadable sectors go
// straight on to the console.
std::string_view BatchLine(std::string_view line) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

// For example, " Read error   5 ... Exit (Y/N)" loses its first blank, then the ending, then two
// of the three inner blanks, and comes out as "Read error 5".
std::string PlainLine(std::string_view line) {
    line = BatchLine(line);
    // The screen's own ending of an error line: what key to press next.
    for (const std::string_view ending : {" ... Exit (Y/N)", " ... type any key to exit", "Type any key to exit"}) {
        // The ending counts only at the very end of the line; the same words further in are text
        // and stay.
        if (const size_t at = line.rfind(ending); at != std::string_view::npos && at + ending.size() == line.size()) {
            // Trimmed again, because blanks that stood before the ending are now at the end, and
            // the loop below would keep one of them.
            line = BatchLine(line.substr(0, at));
            break;
        }
    }
    std::string plain;
    plain.reserve(line.size());
    for (const char c : line) {
        // The empty test drops leading blanks beyond the one that BatchLine takes off; the other
        // test shortens each inner run to its first blank.
        if (c == ' ' && (plain.empty() || plain.back() == ' ')) continue;
        plain += c;
    }
    return plain;
}

namespace {

// The screen's counter lines of a transfer: its total, its rate and its time, each in
// fixed-width fields; the operation line of the batch command says the same once.
bool IsCounterLine(std::string_view plain) {
    using namespace clusterimage;
    for (const std::string_view label :
         {kBackupProgress.total_label, kCompareProgress.total_label, kRestoreProgress.total_label, kTransferRateLabel,
          kCompareRateLabel, std::string_view(" Elapsed time:")}) {
        // The labels go through PlainLine too: the line has already lost its outer blanks, so a
        // label with its leading blank, such as " Elapsed time:", could not match as it stands.
        if (plain.starts_with(PlainLine(label))) return true;
    }
    return false;
}

// A compare's line for one sector, boot sector or cluster that differs: a result, though
// the screen shows it among the step lines.
bool IsDifferenceLine(std::string_view plain) {
    for (const std::string_view words : {"is not the same", "are not the same", "does not match"}) {
        if (plain.find(words) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

// Said as a Heading, the line goes out as a step and is not kept among the results.
void BatchDialogue::Begin(std::string_view heading, bool) { Say(drives::Severity::Heading, heading); }

base::OperationOutcome BatchDialogue::Run(const std::function<base::OperationOutcome()>& body) {
    // Nobody types: no exit popup can abandon the body.
    return body();
}

void BatchDialogue::BetweenSteps() { ui::ServicePendingEvents(); }

// Fills in the letter of the drive and checks its volume. An empty StepEnd means go on; otherwise
// it holds the outcome that ends the operation: Failed when the role has no drive, Refused when
// the volume is not a usable one.
drives::StepEnd BatchDialogue::AskDrive(drives::DriveId& drive) {
    // Letter 0 means that the command line gave no drive for this role.
    drive.letter = console_.LetterOf(drive.RoleWord());
    if (drive.letter == 0) {
        failed_role_ = drive.RoleWord();
        const std::string line = "the command line names no " + std::string(drive.RoleWord()) + " drive";
        Say(drives::Severity::Error, line);
        return base::MakeOutcome(base::Ending::Failed, line);
    }
    if (drives::StepEnd end = MakeReady(drive)) return end;
    // A cluster size of -1 is taken as the sign of a volume without a usable FAT layout.
    if (drives::GetDiskInfo(drive.letter).SectorsPerCluster != -1) return drives::kGoOn;
    failed_role_ = drive.RoleWord();
    const std::string line = "not a formatted FAT12 or FAT16 volume";
    Say(drives::Severity::Error, line);
    return base::MakeOutcome(base::Ending::Refused, line);
}

base::Result<drives::DrivePair, base::OperationOutcome> BatchDialogue::ChooseDrives(drives::Role first,
                                                                                    drives::Role second) {
    drives::DrivePair pair{{0, first}, {0, second}};
    // The second role is not looked at when the first fails, so the failed role and the error line
    // are those of the first.
    if (drives::StepEnd end = AskDrive(pair.first)) return base::Failure(std::move(*end));
    if (drives::StepEnd end = AskDrive(pair.second)) return base::Failure(std::move(*end));
    return pair;
}

// The batch drives are never floppy drives: there is no disk to ask for.
drives::StepEnd BatchDialogue::MakeReady(const drives::DriveId&) { return drives::kGoOn; }

void BatchDialogue::Say(drives::Severity severity, std::string_view line) {
    // Tested on the line as it came, before it is cleaned; a line without outcome text is dropped
    // whatever its severity.
    if (drives::OutcomeLine(line).empty()) return;
    const std::string plain = PlainLine(line);
    switch (severity) {
        case drives::Severity::Error: errors_.push_back(plain); return;
        case drives::Severity::Result:
            // Leaving by return keeps a stored line from being written as a step too; a counter
            // line breaks out and reaches WriteStep instead.
            if (!IsCounterLine(plain)) return results_.push_back(plain);
            break;
        case drives::Severity::Detail:
            if (IsDifferenceLine(plain)) return results_.push_back(plain);
            break;
        case drives::Severity::Heading: break;
    }
    console_.WriteStep(plain);
}

// Uses BatchLine and not PlainLine, so runs of blanks inside a warning are kept.
void BatchDialogue::Warn(std::string_view line) { console_.WriteWarning(BatchLine(line)); }

void BatchDialogue::BeginProgress(int64_t total_bytes) { console_.ProgressWatcher().Begin(total_bytes); }
void BatchDialogue::AdvanceProgress(int64_t done_bytes) { console_.ProgressWatcher().Advance(done_bytes); }
void BatchDialogue::EndProgress() { console_.ProgressWatcher().End(); }

drives::RetryPolicy BatchDialogue::Retries() const {
    drives::RetryPolicy policy;
    // 0 is a real answer, no further tries, and replaces the policy's own number; only a negative
    // value leaves that in place.
    if (answers_.retries >= 0) policy.Retries = answers_.retries;
    return policy;
}

void BatchDialogue::CountUnreadable(uint64_t sectors) { console_.CountUnreadable(sectors); }

bool BatchDialogue::MayReplaceInPlace(std::string_view line) {
    // Without --replace the line is not said either, since it tells of a deletion that will not
    // take place.
    if (!answers_.replace) return false;
    Say(drives::Severity::Detail, line);
    return true;
}

}  // namespace velmorak::batch
