// SPDX-License-Identifier: GPL-3.0-or-later
// A console for tests inside one process: keys from a script, a press injected at a
// chosen poll, a copy of the screen at every key wait, the bells counted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"

namespace velmorak::testing {

class TestConsole final : public console::ConsoleDevice {
public:
    // Each byte of `keys` is one key press; a zero byte and the next byte are an extended
    // key with that scan code. When the keys run out a wait throws InputExhausted.
    explicit TestConsole(std::string keys = {});

    void AddKeys(const std::string& keys) { keys_ += keys; }
    // The n-th poll (1-based: a read that does not wait, as at every step boundary)
    // returns `key`, as if it had been pressed just then.
    void InjectAtPoll(int n, console::KeyPress key) { injections_[n] = key; }

    int Polls() const { return polls_; }
    int Bells() const { return bells_; }
    size_t KeysLeft() const { return keys_.size() - next_; }
    // The screen as it stood at each key wait.
    const std::vector<console::TextScreen>& Waits() const { return waits_; }

    void Show(const console::TextScreen&) override {}
    void BeginKeyWait(const console::TextScreen& screen) override { waits_.push_back(screen); }
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override;
    void Bell() override { ++bells_; }
    bool Paced() const override { return false; }

private:
    std::string keys_;
    size_t next_ = 0;
    int polls_ = 0;
    int bells_ = 0;
    std::map<int, console::KeyPress> injections_;
    std::vector<console::TextScreen> waits_;
};

// Installs a TestConsole (and a fresh screen state) for the lifetime of the object and
// puts the previous console back afterwards.
class ScopedTestConsole {
public:
    explicit ScopedTestConsole(std::string keys = {});
    ~ScopedTestConsole();
    ScopedTestConsole(const ScopedTestConsole&) = delete;
    ScopedTestConsole& operator=(const ScopedTestConsole&) = delete;

    TestConsole& operator*() { return *console_; }
    TestConsole* operator->() { return console_; }

private:
    TestConsole* console_;
    std::unique_ptr<console::ConsoleDevice> previous_;
};

// A clock for tests: the reading is set by the test; the steady clock moves only when the
// test advances it or the program sleeps.
class TestClock final : public console::Clock {
public:
    console::ClockReading reading;
    double monotonic = 1000.0;

    console::ClockReading Now() override { return reading; }
    double MonotonicSeconds() override { return monotonic; }
    void SleepMicroseconds(int64_t microseconds) override { monotonic += static_cast<double>(microseconds) / 1e6; }
};

// Installs a TestClock for the lifetime of the object and puts the previous clock back.
class ScopedTestClock {
public:
    ScopedTestClock();
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

    TestClock& operator*() { return *clock_; }
    TestClock* operator->() { return clock_; }

private:
    TestClock* clock_;
    std::unique_ptr<console::Clock> previous_;
};

// A screen row as its code page 437 bytes, trailing blanks removed.
std::string RowText(const console::TextScreen& screen, int row);
// Every row of the screen, joined with line ends (for failure messages and searches).
std::string ScreenText(const console::TextScreen& screen);

}  // namespace velmorak::testing
