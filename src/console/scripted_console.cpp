// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/scripted_console.h"

#include <unistd.h>

#include <cerrno>

#include "console/code_page_437.h"
#include "console/stop_signals.h"

namespace velmorak::console {

// Turns the screen into text frames and a byte stream into key presses. BeginKeyWait writes a
// frame, and ReadKey takes one key through a buffer that is refilled only when used up. The two
// sides fail separately: a refused frame stops further frames, while the end of the keys throws
// InputExhausted.
std::string FrameText(const TextScreen& screen) {
    std::string frame;
    frame.reserve(kScreenCells * 2);
    for (int row = 1; row <= kScreenRows; ++row) {
        int last = kScreenColumns;
        while (last >= 1 && ScreenGlyph(screen.At(row, last).character) == U' ') --last;
        for (int column = 1; column <= last; ++column) frame += ScreenGlyphUtf8(screen.At(row, column).character);
        frame += '\n';
    }
    frame += "\f\n";
    return frame;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A write may take only part of the text; done keeps the place, so a retry repeats no
        // bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<uint8_t> ByteKeySource::NextByte() {
    if (next_ == filled_) {
        ssize_t n;
        // An interrupted read is retried only while no stop signal is pending; otherwise it counts
        // as the end of input and ReadKey throws.
        do {
            n = read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR && PendingStopSignal() == 0);
        if (n <= 0) return std::nullopt;
        filled_ = static_cast<size_t>(n);
        next_ = 0;
    }
    return buffer_[next_++];
}

KeyPress ByteKeySource::ReadKey() {
    const auto byte = NextByte();
    if (!byte) throw InputExhausted();
    // A byte 65 gives character 65 with scan 0; the bytes 0 and 72 give character 0 with scan 72.
    if (*byte != 0) return KeyPress{*byte, 0};
    const auto scan = NextByte();
    if (!scan) throw InputExhausted();
    return KeyPress{0, *scan};
}

ScriptedConsole::ScriptedConsole(int key_fd, int frame_fd) : keys_(key_fd), frame_fd_(frame_fd) {}

void ScriptedConsole::BeginKeyWait(const TextScreen& screen) {
    // A reader that has gone away only ends the frames; the keys decide when the run ends.
    if (frame_fd_ >= 0 && !WriteAll(frame_fd_, FrameText(screen))) frame_fd_ = -1;
}

std::optional<KeyPress> ScriptedConsole::ReadKey(int timeout_ms) {
    if (timeout_ms == 0) return std::nullopt;
    return keys_.ReadKey();
}

}  // namespace velmorak::console
