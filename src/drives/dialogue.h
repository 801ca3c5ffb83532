// SPDX-License-Identifier: GPL-3.0-or-later
// What an operation may ask or say, and nothing else: the drives of its two roles, a
// drive made ready (the insertion prompt of a floppy), a line with its severity, a key
// that acknowledges an error, a yes/no question, the closing prompt, progress, and the
// boundary between two steps. The screen's dialogue (ui/screen_dialogue.h) shows it as the
// full-screen program does; the batch dialogue (batch/batch_dialogue.h) answers from the
// command line and writes whole lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/outcome.h"
#include "base/result.h"
#include "drives/drive_id.h"
#include "drives/read_around.h"

namespace velmorak::drives {

// What a step of an operation gives back: no outcome to go on, an outcome to end the
// operation with it.
using StepEnd = std::optional<base::OperationOutcome>;
inline constexpr std::nullopt_t kGoOn = std::nullopt;

enum class Severity {
    Heading,  // the operation's first line
    Detail,   // a step's own line ("Comparing FAT1 image", one differing sector)
    Result,   // the closing line and its notes
    Error,    // an error or a refusal that ends the operation
};

class Dialogue {
public:
    virtual ~Dialogue() = default;

    // The operation's first line, `heading`, on a cleared window; with `split_log` the
    // screen splits, and the Detail lines go to its lower window.
    virtual void Begin(std::string_view heading, bool split_log) = 0;
    // Runs the operation's body at its resume point: an abandon (the exit popup's "Y")
    // anywhere in it ends the body with an Abandoned outcome, its objects released.
    [[nodiscard]] virtual base::OperationOutcome Run(const std::function<base::OperationOutcome()>& body) = 0;
    // The boundary between two steps: what was typed meanwhile is read, and the exit popup
    // may abandon the operation here.
    virtual void BetweenSteps() = 0;

    // The drives of roles `first` and `second`, asked in that order, each checked to exist
    // and be formatted. On failure the outcome to end with (the user left, a floppy drive
    // that does not exist, in batch mode a drive that is not formatted).
    [[nodiscard]] virtual base::Result<DrivePair, base::OperationOutcome> ChooseDrives(Role first, Role second) = 0;
    // Makes `drive` ready: a floppy drive holding another role's disk asks for its own.
    // The outcome to end with when it cannot be made ready (told already).
    [[nodiscard]] virtual StepEnd MakeReady(const DriveId& drive) = 0;

    // One whole line as the screen shows it, leading blank included.
    virtual void Say(Severity severity, std::string_view line) = 0;
    // A warning that does not end the operation, one whole line: on the screen among the
    // operation's lines, in batch mode on standard error.
    virtual void Warn(std::string_view line) { Say(Severity::Detail, line); }
    // Moves on to the next line without text (the blank line before a closing line).
    virtual void EndLine() = 0;
    virtual void Beep() = 0;
    // The key that acknowledges the error line just said; in batch mode nothing waits.
    virtual void Acknowledge() = 0;
    // A yes/no question on a line of its own ("Delete X:VELMORAK.SYS (Y/N) ? "): true for
    // "Y". In batch mode the answer is no.
    [[nodiscard]] virtual bool AskYesNo(std::string_view question) = 0;
    // The closing prompt ("Type any key to exit"), `line_ends` line ends after it, and its
    // key.
    virtual void AwaitClose(int line_ends = 0) = 0;
    // A yes/no question in the closing prompt's place and colours instead of that prompt
    // (" Delete X:\VELMORAK.DAT (Y/N) ?"): true for "Y". Where the closing prompt has no
    // place of its own, it is asked as any other question.
    [[nodiscard]] virtual bool AskAtClose(std::string_view question) { return AskYesNo(question); }

    // The BACKUP drive can hold only one pair: the new images fit only once the old ones
    // are deleted. True to go on in that order (delete, then write), after `line` is said;
    // false to end the operation with nothing touched. The screen says the line and goes
    // on, as the program always did there.
    [[nodiscard]] virtual bool MayReplaceInPlace(std::string_view line) {
        Say(Severity::Detail, line);
        return true;
    }

    // A transfer of `total_bytes` begins, has moved `done_bytes`, ends.
    virtual void BeginProgress(int64_t total_bytes) = 0;
    virtual void AdvanceProgress(int64_t done_bytes) = 0;
    virtual void EndProgress() = 0;
    // The counter line of a transfer, where a screen shows one: its labels at their
    // columns on the line where the cursor stands, then the count and the time left
    // rewritten in place on the cursor's line, and the line ended. Elsewhere the progress
    // above stands for it.
    struct CounterColumns {
        std::string_view label;  // at column 1
        int countColumn = 0;
        int timeLabelColumn = 0;
        std::string_view timeLabel;
        int timeColumn = 0;
    };
    // How a sector that cannot be read is tried again before it counts as lost: the
    // default (three tries a fifth of a second apart) unless the dialogue was told another.
    [[nodiscard]] virtual RetryPolicy Retries() const { return {}; }
    // The sectors a transfer has given up as unreadable so far, for its progress.
    virtual void CountUnreadable(uint64_t /*sectors*/) {}

    virtual void BeginCounter(const CounterColumns&) {}
    virtual void UpdateCounter(std::string_view /*count*/, std::string_view /*time*/) {}
    virtual void EndCounter() {}

    // An error line and its key: the operation ends after it.
    void Stop(std::string_view line) {
        Say(Severity::Error, line);
        Acknowledge();
    }
};

// The closing line of `line` as an outcome holds it: without outer blanks.
std::string_view OutcomeLine(std::string_view line);

// Says `line` and its key, and gives the outcome that ends the operation with it.
[[nodiscard]] base::OperationOutcome StopWith(Dialogue& dialogue, base::Ending ending, std::string_view line);

}  // namespace velmorak::drives
