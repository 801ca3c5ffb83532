// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "console/scripted_console.h"

namespace velmorak::batch {

namespace {

// The progress line is drawn again at most this often, and at the end of each transfer.
constexpr double kRedrawSeconds = 0.1;

// "1.2 MB" for byte counts, one decimal.
std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

}  // namespace

BatchConsole::BatchConsole(std::map<std::string, char> letters, int line_fd, int progress_fd)
    : letters_(std::move(letters)), line_fd_(line_fd), progress_fd_(progress_fd) {}

void BatchConsole::BeginOperation(const std::string& name) { operation_ = name; }

std::optional<console::KeyPress> BatchConsole::ReadKey(int timeout_ms) {
    // A poll finds nothing typed: nobody types.
    if (timeout_ms == 0) return std::nullopt;
    throw UnansweredWait("a key wait that the batch command cannot answer");
}

void BatchConsole::WriteLine(std::string_view line) {
    ClearProgressLine();
    if (write_failed_) return;
    errno = 0;
    if (!console::WriteAll(line_fd_, std::string(line) + "\n")) {
        write_failed_ = true;
        write_errno_ = errno != 0 ? errno : EIO;
    }
}

void BatchConsole::WriteWarning(std::string_view line) {
    if (!warnings_.emplace(line).second) return;
    ClearProgressLine();
    // A warning that cannot be written leaves the work and its report as they are.
    (void)console::WriteAll(STDERR_FILENO, "velmorak: " + std::string(line) + "\n");
}

char BatchConsole::LetterOf(std::string_view role) const {
    const auto letter = letters_.find(std::string(role));
    return letter == letters_.end() ? 0 : letter->second;
}

void BatchConsole::ClearProgressLine() {
    if (progress_fd_ < 0 || drawn_length_ == 0) return;
    // Built in one piece: GCC 12's -Wrestrict misreads "\r" + std::string(n, ' ') at -O2.
    std::string blank(drawn_length_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    // The progress line only shows how far the work is; a write of it that fails must
    // not stop the work, and the lines that report the work go to standard output.
    (void)console::WriteAll(progress_fd_, blank);
    drawn_length_ = 0;
    drawn_at_ = -1;
}

void BatchConsole::DrawProgress(bool now) {
    if (progress_fd_ < 0) return;
    const double clock = console::SystemClock().MonotonicSeconds();
    if (!now && drawn_at_ >= 0 && clock - drawn_at_ < kRedrawSeconds) return;
    drawn_at_ = clock;
    const double elapsed = clock - started_;
    const int percent = total_bytes_ > 0 ? static_cast<int>(done_bytes_ * 100 / total_bytes_) : 100;
    const double rate = elapsed > 0 ? done_bytes_ / elapsed : 0;
    std::string remaining = "--:--:--";
    if (rate > 0) {
        const auto seconds = static_cast<long>((total_bytes_ - done_bytes_) / rate + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        remaining = text;
    }
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.1f MB/s", rate / 1e6);
    std::string line = operation_ + ": " + std::to_string(percent) + "%, " +
                       Megabytes(static_cast<double>(done_bytes_)) + " of " +
                       Megabytes(static_cast<double>(total_bytes_)) + ", " + rate_text + ", " + remaining +
                       " remaining";
    if (unreadable_ > 0) line += ", " + std::to_string(unreadable_) + " sectors unreadable";
    const size_t length = line.size();
    if (length < drawn_length_) line += std::string(drawn_length_ - length, ' ');
    (void)console::WriteAll(progress_fd_, "\r" + line);  // as in ClearProgressLine
    drawn_length_ = length;
}

void BatchConsole::CountUnreadable(uint64_t sectors) {
    unreadable_ = sectors;
    if (drawn_length_ > 0) DrawProgress(true);  // only while a transfer's line stands
}

void BatchConsole::Progress::Begin(int64_t total_bytes) {
    owner_.total_bytes_ = total_bytes;
    owner_.done_bytes_ = 0;
    owner_.unreadable_ = 0;
    owner_.started_ = console::SystemClock().MonotonicSeconds();
    owner_.DrawProgress(true);
}

void BatchConsole::Progress::Advance(int64_t done_bytes) {
    owner_.done_bytes_ = done_bytes;
    owner_.DrawProgress(false);
}

void BatchConsole::Progress::End() {
    owner_.DrawProgress(true);
    if (owner_.progress_fd_ >= 0 && owner_.drawn_length_ > 0)
        (void)console::WriteAll(owner_.progress_fd_, "\n");  // as in ClearProgressLine
    owner_.drawn_length_ = 0;
    owner_.drawn_at_ = -1;
}

BatchConsoleScope::BatchConsoleScope(std::unique_ptr<BatchConsole> console) : console_(console.get()) {
    console::InstallConsole(std::move(console));
    console::SetProgressObserver(&console_->ProgressWatcher());
}

BatchConsoleScope::~BatchConsoleScope() {
    console::SetProgressObserver(nullptr);
    console::InstallConsole(nullptr);
}

}  // namespace velmorak::batch
