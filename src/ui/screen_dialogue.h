// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogue of the full-screen program: the operation's lines in its text window (the
// compare's step lines in the lower window of the split screen), the drive prompts with
// their checks, the floppy insertion prompts, a key after each error, the exit popup at
// every step boundary.
#pragma once

#include <string>

#include "drives/dialogue.h"
#include "ui/split_window.h"

namespace velmorak::ui {

class ScreenDialogue final : public drives::Dialogue {
public:
    void Begin(std::string_view heading, bool split_log) override;
    [[nodiscard]] base::OperationOutcome Run(const std::function<base::OperationOutcome()>& body) override;
    void BetweenSteps() override;
    [[nodiscard]] base::Result<drives::DrivePair, base::OperationOutcome> ChooseDrives(drives::Role first,
                                                                                       drives::Role second) override;
    [[nodiscard]] drives::StepEnd MakeReady(const drives::DriveId& drive) override;
    void Say(drives::Severity severity, std::string_view line) override;
    void EndLine() override;
    void Beep() override;
    void Acknowledge() override;
    [[nodiscard]] bool AskYesNo(std::string_view question) override;
    void AwaitClose(int line_ends) override;
    [[nodiscard]] bool AskAtClose(std::string_view question) override;
    // To the process's progress observer, when there is one.
    void BeginProgress(int64_t total_bytes) override;
    void AdvanceProgress(int64_t done_bytes) override;
    void EndProgress() override;
    void BeginCounter(const CounterColumns& columns) override;
    void UpdateCounter(std::string_view count, std::string_view time) override;
    void EndCounter() override;
    // Shown after the time remaining on the counter line from its next update on.
    void CountUnreadable(uint64_t sectors) override { unreadable_ = sectors; }

private:
    enum class Answer { Accepted, AskAgain, Stop };
    Answer AskOneDrive(drives::DriveId& drive, drives::StepEnd& stop);

    bool split_ = false;
    CounterColumns counter_;
    uint64_t unreadable_ = 0;
    SplitWindow windows_;
};

}  // namespace velmorak::ui
