// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue of a batch command: the drive of each role answered from the command line,
// no key waited for (an error ends the operation with its outcome), "no" to every
// question. Lines are plain (see PlainLine): the heading, the step lines and the screen's
// counter lines are written at once, with -v only; the result and difference lines and
// the error lines are kept for the command, which writes them when the operation has
// ended (the results on standard output, the error once on standard error).
#pragma once

#include <string>
#include <vector>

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
    // The result lines said, plain, in order: kept until the operation has ended, so that
    // the lines that tell its error go to standard error alone.
    const std::vector<std::string>& ResultLines() const { return results_; }
    // The error lines said, plain, in order.
    const std::vector<std::string>& ErrorLines() const { return errors_; }
    // The role of the drive that could not be chosen ("Backup"); empty when none failed.
    const std::string& FailedRole() const { return failed_role_; }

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
    // --replace: the old pair is deleted first (and the line said); otherwise the backup
    // is refused with nothing touched.
    bool MayReplaceInPlace(std::string_view line) override;
    void BeginProgress(int64_t total_bytes) override;
    void AdvanceProgress(int64_t done_bytes) override;
    void EndProgress() override;
    // The default, with --retries N tries again of a sector in place of its own.
    [[nodiscard]] drives::RetryPolicy Retries() const override;
    void CountUnreadable(uint64_t sectors) override;

private:
    [[nodiscard]] drives::StepEnd AskDrive(drives::DriveId& drive);

    BatchConsole& console_;
    BatchAnswers answers_;
    std::vector<std::string> results_;
    std::vector<std::string> errors_;
    std::string failed_role_;
};

// A line as the batch mode writes it: without its first leading blank and its trailing
// blanks.
std::string_view BatchLine(std::string_view line);

// A line of the screen as a log reads it: without its outer blanks, without the key or
// Y/N text that ends a screen's error line (" ... Exit (Y/N)", " ... type any key to
// exit"), and each run of blanks inside it (a number in a fixed-width field) one blank.
std::string PlainLine(std::string_view line);

}  // namespace velmorak::batch
