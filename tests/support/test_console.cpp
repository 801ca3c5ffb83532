// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_console.h"

namespace velmorak::testing {

// Feeds console code from memory and reads back what it drew. Key waits take the script's bytes in
// order, while polls look at presses filed under their poll number, so a poll uses up no script
// byte. The scoped classes install a device or clock, keep a raw pointer for the test to work
// through, and reinstall the previous one when they go.
TestConsole::TestConsole(std::string keys) : keys_(std::move(keys)) {}

std::optional<console::KeyPress> TestConsole::ReadKey(int timeout_ms) {
    if (timeout_ms == 0) {
        ++polls_;
        const auto it = injections_.find(polls_);
        if (it == injections_.end()) return std::nullopt;
        return it->second;
    }
    if (next_ >= keys_.size()) throw console::InputExhausted();
    const auto byte = static_cast<uint8_t>(keys_[next_++]);
    // A zero as the last byte has no scan code after it and comes out as KeyPress{0, 0}.
    if (byte == 0 && next_ < keys_.size()) return console::KeyPress{0, static_cast<uint8_t>(keys_[next_++])};
    return console::KeyPress{byte, 0};
}

ScopedTestConsole::ScopedTestConsole(std::string keys) {
    auto console = std::make_unique<TestConsole>(std::move(keys));
    // Taken before the move below, which empties `console`.
    console_ = console.get();
    previous_ = console::InstallConsole(std::move(console));
    console::Screen() = console::TextScreen();
}

ScopedTestConsole::~ScopedTestConsole() { console::InstallConsole(std::move(previous_)); }

ScopedTestClock::ScopedTestClock() {
    auto clock = std::make_unique<TestClock>();
    clock_ = clock.get();
    previous_ = console::InstallClock(std::move(clock));
}

ScopedTestClock::~ScopedTestClock() { console::InstallClock(std::move(previous_)); }

std::string RowText(const console::TextScreen& screen, int row) {
    std::string text;
    for (int column = 1; column <= console::kScreenColumns; ++column)
        text += static_cast<char>(screen.At(row, column).character);
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string ScreenText(const console::TextScreen& screen) {
    std::string text;
    for (int row = 1; row <= console::kScreenRows; ++row) text += RowText(screen, row) + "\n";
    return text;
}

}  // namespace velmorak::testing
