// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted back end: keys come from a byte stream (standard input when it is not a
// terminal) and every key wait writes the screen as one text frame (to standard output
// when it is not a terminal).
#pragma once

#include <optional>
#include <string>

#include "console/console.h"

namespace velmorak::console {

// The screen as a frame: 25 lines of UTF-8 glyphs (characters 0 and 255 as blanks),
// trailing blanks removed, then a line holding a single form feed.
std::string FrameText(const TextScreen& screen);

// Keys read as bytes from a file descriptor: each byte one key, a zero byte and the next
// byte an extended key with that scan code. End of input during a wait throws
// InputExhausted.
class ByteKeySource {
public:
    explicit ByteKeySource(int fd) : fd_(fd) {}
    // Waits for the next key.
    KeyPress ReadKey();

private:
    // The next byte, or nothing at the end of input.
    std::optional<uint8_t> NextByte();

    int fd_;
    unsigned char buffer_[4096];
    size_t filled_ = 0;
    size_t next_ = 0;
};

class ScriptedConsole final : public ConsoleDevice {
public:
    // `key_fd` is read for keys; frames go to `frame_fd` (none when it is -1).
    ScriptedConsole(int key_fd, int frame_fd);

    void Show(const TextScreen&) override {}
    void BeginKeyWait(const TextScreen& screen) override;
    // A poll that does not wait reads nothing; any wait reads the next key.
    std::optional<KeyPress> ReadKey(int timeout_ms) override;
    void Bell() override {}
    bool Paced() const override { return false; }

private:
    ByteKeySource keys_;
    int frame_fd_;
};

// Writes all of `text` to `fd`; false when the descriptor refuses it.
[[nodiscard]] bool WriteAll(int fd, const std::string& text);

}  // namespace velmorak::console
