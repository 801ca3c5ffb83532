// SPDX-License-Identifier: GPL-3.0-or-later
// The console of the batch commands: no screen. The batch dialogue writes each line of an
// operation whole to standard output through it, and the transfers' counter line goes to
// standard error as one line rewritten in place (on a terminal only). Nothing is read from
// the screen: the operations talk to the dialogue, and a key wait, which no batch command
// answers, ends the operation (UnansweredWait).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "batch/batch_options.h"
#include "console/console.h"
#include "console/progress_observer.h"

namespace velmorak::batch {

// A key wait the batch command has no answer for.
class UnansweredWait : public std::runtime_error {
public:
    explicit UnansweredWait(const std::string& line) : std::runtime_error(line) {}
};

class BatchConsole final : public console::ConsoleDevice {
public:
    // `letters` gives the letter answered to each role's drive prompt ("Source" -> 'C').
    BatchConsole(std::map<std::string, char> letters, int line_fd, int progress_fd);

    void Show(const console::TextScreen&) override {}
    void BeginKeyWait(const console::TextScreen&) override {}
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override;
    void Bell() override {}
    bool Paced() const override { return false; }

    // The operation that runs next (its name on the progress line).
    void BeginOperation(const std::string& name);

    // Which lines reach the line output: Quiet none (also for --json), Normal the result
    // lines, Verbose the step lines as well.
    void SetVerbosity(BatchVerbosity verbosity) { verbosity_ = verbosity; }
    // Writes `line` and a line end to the line output, whole, after the progress line is
    // cleared.
    void WriteLine(std::string_view line);
    // Writes "velmorak: " + `line` and a line end to standard error, the first time the
    // command says this line (both operations of a restore warn of the same target).
    void WriteWarning(std::string_view line);
    // A result line of an operation: written unless quiet.
    void WriteResult(std::string_view line) {
        if (verbosity_ != BatchVerbosity::Quiet) WriteLine(line);
    }
    // A step line: written when verbose.
    void WriteStep(std::string_view line) {
        if (verbosity_ == BatchVerbosity::Verbose) WriteLine(line);
    }
    // Whether a write to the line output failed, and the errno value of the first that did.
    bool WriteFailed() const { return write_failed_; }
    int WriteError() const { return write_errno_; }
    // The letter answered for `role`'s drive prompt; 0 when the command gives none.
    char LetterOf(std::string_view role) const;
    // The watcher of the counter line, for console::SetProgressObserver.
    console::ProgressObserver& ProgressWatcher() { return progress_; }
    // The sectors the transfer has given up as unreadable so far: the progress line shows
    // them from now on (until the next transfer begins).
    void CountUnreadable(uint64_t sectors);

private:
    class Progress final : public console::ProgressObserver {
    public:
        explicit Progress(BatchConsole& owner) : owner_(owner) {}
        void Begin(int64_t total_bytes) override;
        void Advance(int64_t done_bytes) override;
        void End() override;

    private:
        BatchConsole& owner_;
    };
    friend class Progress;

    void DrawProgress(bool now);
    void ClearProgressLine();

    std::map<std::string, char> letters_;
    int line_fd_;
    int progress_fd_;  // -1: no progress line
    std::string operation_;
    bool write_failed_ = false;
    std::set<std::string> warnings_;  // the warnings written
    int write_errno_ = 0;
    BatchVerbosity verbosity_ = BatchVerbosity::Normal;
    // The counter line while a transfer runs.
    Progress progress_{*this};
    int64_t total_bytes_ = 0;
    int64_t done_bytes_ = 0;
    uint64_t unreadable_ = 0;
    double started_ = 0;
    double drawn_at_ = -1;
    size_t drawn_length_ = 0;  // characters of the progress line on the terminal
};

// Installs `console` as the console device (the caller keeps the pointer it had) and the
// progress observer; both are taken back at the end of the scope.
class BatchConsoleScope {
public:
    explicit BatchConsoleScope(std::unique_ptr<BatchConsole> console);
    ~BatchConsoleScope();
    BatchConsoleScope(const BatchConsoleScope&) = delete;
    BatchConsoleScope& operator=(const BatchConsoleScope&) = delete;
    BatchConsole& Console() { return *console_; }

private:
    BatchConsole* console_;
};

}  // namespace velmorak::batch
