// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_console.h"

#include <cstdio>
#include <utility>

#include "console/code_page_437.h"
#include "console/scripted_console.h"
#include "ui/operation_log.h"

namespace velmorak {

namespace {

constexpr std::string_view kDrivePrompt = " drive letter ? ";
// The progress line is drawn again at most this often, and at the end of each transfer.
constexpr double kRedrawSeconds = 0.1;

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// "1.2 MB" for byte counts, one decimal.
std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

}  // namespace

std::string ScreenRowText(const TextScreen& screen, int row, int last_column) {
    while (last_column >= 1 && platform::ScreenGlyph(screen.At(row, last_column).character) == U' ') --last_column;
    std::string text;
    for (int column = 1; column <= last_column; ++column)
        text += platform::ScreenGlyphUtf8(screen.At(row, column).character);
    return text;
}

BatchConsole::BatchConsole(std::map<std::string, char> letters, int line_fd, int progress_fd)
    : letters_(std::move(letters)), line_fd_(line_fd), progress_fd_(progress_fd) {}

void BatchConsole::BeginOperation(const std::string& name) {
    operation_ = name;
    closing_.clear();
    reached_closing_ = false;
    counting_ = false;
}

std::optional<platform::KeyPress> BatchConsole::ReadKey(int timeout_ms) {
    // A poll finds nothing typed: nobody types.
    if (timeout_ms == 0) return std::nullopt;
    const TextScreen& screen = platform::Screen();
    // The drive prompt: the text before the cursor ends with " drive letter ? ".
    const std::string asked = ScreenRowText(screen, screen.CursorRow(), screen.CursorColumn() - 1) + " ";
    if (EndsWith(asked, kDrivePrompt)) {
        const std::string role = Trimmed(asked.substr(0, asked.size() - kDrivePrompt.size()));
        if (const auto letter = letters_.find(role); letter != letters_.end())
            return platform::KeyPress{static_cast<uint8_t>(letter->second), 0};
        throw UnansweredWait(Trimmed(asked));
    }
    bool at_closing_prompt = false;
    const std::string closing = velmorak::ClosingLine(screen, at_closing_prompt);
    // A line that asks for the key itself is a refusal or an error, not the end of the run.
    if (!at_closing_prompt || EndsWithKeyToExit(closing)) {
        throw UnansweredWait(closing.empty() ? Trimmed(asked) : closing);
    }
    closing_ = closing;
    reached_closing_ = true;
    // "N" ends both closing prompts: any key, and the delete question answered no.
    return platform::KeyPress{'N', 0};
}

void BatchConsole::LineCompleted(const TextScreen& screen, int row) {
    // The counter line is progress, shown apart.
    if (counting_ && row == counter_row_) return;
    std::string text = ScreenRowText(screen, row);
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty() || IsClosingPrompt(trimmed)) return;
    if (text.front() == ' ') text.erase(0, 1);
    ClearProgressLine();
    platform::WriteAll(line_fd_, text + "\n");
}

void BatchConsole::ClearProgressLine() {
    if (progress_fd_ < 0 || drawn_length_ == 0) return;
    // Built in one piece: GCC 12's -Wrestrict misreads "\r" + std::string(n, ' ') at -O2.
    std::string blank(drawn_length_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    platform::WriteAll(progress_fd_, blank);
    drawn_length_ = 0;
    drawn_at_ = -1;
}

void BatchConsole::DrawProgress(bool now) {
    if (progress_fd_ < 0) return;
    const double clock = platform::SystemClock().MonotonicSeconds();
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
    const size_t length = line.size();
    if (length < drawn_length_) line += std::string(drawn_length_ - length, ' ');
    platform::WriteAll(progress_fd_, "\r" + line);
    drawn_length_ = length;
}

void BatchConsole::Progress::Begin(int64_t total_bytes) {
    owner_.counting_ = true;
    owner_.counter_row_ = platform::Screen().CursorRow();
    owner_.total_bytes_ = total_bytes;
    owner_.done_bytes_ = 0;
    owner_.started_ = platform::SystemClock().MonotonicSeconds();
    owner_.DrawProgress(true);
}

void BatchConsole::Progress::Advance(int64_t done_bytes) {
    owner_.done_bytes_ = done_bytes;
    owner_.DrawProgress(false);
}

void BatchConsole::Progress::End() {
    owner_.counting_ = false;
    owner_.DrawProgress(true);
    if (owner_.progress_fd_ >= 0 && owner_.drawn_length_ > 0) platform::WriteAll(owner_.progress_fd_, "\n");
    owner_.drawn_length_ = 0;
    owner_.drawn_at_ = -1;
}

BatchConsoleScope::BatchConsoleScope(std::unique_ptr<BatchConsole> console) : console_(console.get()) {
    platform::InstallConsole(std::move(console));
    platform::Screen().SetLineObserver(
        [console = console_](const TextScreen& screen, int row) { console->LineCompleted(screen, row); });
    platform::SetProgressObserver(&console_->ProgressWatcher());
}

BatchConsoleScope::~BatchConsoleScope() {
    platform::SetProgressObserver(nullptr);
    platform::Screen().SetLineObserver({});
    platform::InstallConsole(nullptr);
}

}  // namespace velmorak
