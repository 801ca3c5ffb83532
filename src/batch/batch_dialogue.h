// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue of a batch command: the drive of each role answered from the command line,
// every line written whole to standard output (its leading blank dropped), no key waited
// for (an error ends the operation with its outcome), "no" to every question.
#pragma once

#include "batch/batch_console.h"
#include "drives/dialogue.h"

namespace velmorak::batch {

// The answers a batch command line gives to what the screen would ask.
struct BatchAnswers {
    bool replace = false;  // --replace: a drive with room for one pair deletes the old pair first
    int retries = -1;      // --retries N; -1: the operation's own default
    bool dry_run = false;  // -n: every check, nothing written
};

class BatchDialogue final : public drives::Dialogue {
public:
    // `console` answers the drive letters and writes the lines and the progress; `answers`
    // come from the command line.
    BatchDialogue(BatchConsole& console, const BatchAnswers& answers) : console_(console), answers_(answers) {}

    const BatchAnswers& Answers() const { return answers_; }

    void Begin(std::string_view heading, bool split_log) override;
    base::OperationOutcome Run(const std::function<base::OperationOutcome()>& body) override;
    void BetweenSteps() override;
    base::Result<drives::DrivePair, base::OperationOutcome> ChooseDrives(drives::Role first,
                                                                         drives::Role second) override;
    drives::StepEnd MakeReady(const drives::DriveId& drive) override;
    void Say(drives::Severity severity, std::string_view line) override;
    // On standard error, once a command.
    void Warn(std::string_view line) override;
    void EndLine() override {}
    void Beep() override {}
    void Acknowledge() override {}
    bool AskYesNo(std::string_view) override { return false; }
    void AwaitClose(int) override {}
    void BeginProgress(int64_t total_bytes) override;
    void AdvanceProgress(int64_t done_bytes) override;
    void EndProgress() override;

private:
    [[nodiscard]] drives::StepEnd AskDrive(drives::DriveId& drive);

    BatchConsole& console_;
    BatchAnswers answers_;
};

// A line as the batch mode writes it: without its first leading blank and its trailing
// blanks.
std::string_view BatchLine(std::string_view line);

}  // namespace velmorak::batch
