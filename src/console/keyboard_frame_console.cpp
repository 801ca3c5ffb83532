// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/keyboard_frame_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "console/scripted_console.h"
#include "console/terminal_keys.h"
#include "console/terminal_restore.h"

namespace velmorak::console {

namespace {

// Reads keys from a terminal on standard input and writes the screen as text frames to another
// descriptor. Open saves the terminal's modes and sets raw ones; Close puts the saved ones back.
// In between, ReadMore collects bytes in pending_ and ReadKey decodes them into keys, keeping what
// is left over for the next call.
constexpr int kEscapeDelayMilliseconds = 25;

class KeyboardFrameConsole final : public ConsoleDevice {
public:
    explicit KeyboardFrameConsole(int frame_fd) : frame_fd_(frame_fd) {}
    ~KeyboardFrameConsole() override { Close(); }

    [[nodiscard]] bool Open() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
        termios raw = saved_;
        cfmakeraw(&raw);
        raw.c_oflag = saved_.c_oflag;  // output stays as the terminal had it
        // The guard is in place before the modes change, so raw modes are never set without it; a
        // failed change releases it again.
        GuardTerminal(STDIN_FILENO);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
            ReleaseTerminalGuard();
            return false;
        }
        open_ = true;
        return true;
    }

    void Show(const TextScreen&) override {}
    void BeginKeyWait(const TextScreen& screen) override {
        // After a failed write the descriptor becomes -1: later waits write no frame, and keys are
        // still read.
        if (frame_fd_ >= 0 && !WriteAll(frame_fd_, FrameText(screen))) frame_fd_ = -1;
    }
    std::optional<KeyPress> ReadKey(int timeout_ms) override;
    void Bell() override {}
    bool Paced() const override { return false; }
    void Close() override {
        // The destructor calls Close again after an explicit one, and after a failed Open there is
        // nothing to restore; open_ covers both.
        if (!open_) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        ReleaseTerminalGuard();
        open_ = false;
    }

private:
    // Waits up to `timeout_ms` (-1: for ever) for bytes and appends them; false on a
    // timeout; throws at the end of input.
    bool ReadMore(int timeout_ms);

    int frame_fd_;
    termios saved_{};
    bool open_ = false;
    std::string pending_;
};

bool KeyboardFrameConsole::ReadMore(int timeout_ms) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return false;
    if (ready <= 0) return false;
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) throw InputExhausted();
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<KeyPress> KeyboardFrameConsole::ReadKey(int timeout_ms) {
    for (;;) {
        if (pending_.empty() && !ReadMore(timeout_ms)) return std::nullopt;
        DecodedKey decoded = DecodeTerminalKey(pending_, false);
        // The start of a sequence: the rest comes within the escape delay, or never.
        while (decoded.length == 0 && ReadMore(kEscapeDelayMilliseconds)) decoded = DecodeTerminalKey(pending_, false);
        // A lone Escape byte may begin a longer sequence, so once 25 ms bring no more bytes the
        // decoder is told to take what there is as it stands.
        if (decoded.length == 0) decoded = DecodeTerminalKey(pending_, true);
        pending_.erase(0, decoded.length);
        if (decoded.key) return decoded.key;
        // The bytes just removed gave no key; a poll with nothing left to decode ends here.
        if (timeout_ms == 0 && pending_.empty()) return std::nullopt;
    }
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenKeyboardFrameConsole(int frame_fd) {
    auto console = std::make_unique<KeyboardFrameConsole>(frame_fd);
    if (!console->Open()) {
        std::fprintf(stderr, "velmorak: cannot set the terminal's keyboard to raw mode\n");
        return nullptr;
    }
    return console;
}

}  // namespace velmorak::console
