// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <thread>

#include "base/upper_case.h"
#include "console/code_page_437.h"
#include "console/stop_signals.h"

namespace velmorak::console {

namespace {

// Stands in whenever no device is installed, so State().device is never null and callers need no
// check.
class SilentConsole final : public ConsoleDevice {
public:
    void Show(const TextScreen&) override {}
    void BeginKeyWait(const TextScreen&) override {}
    std::optional<KeyPress> ReadKey(int timeout_ms) override {
        // No key can ever arrive here, so a real wait, including the endless one of -1, throws
        // instead of hanging. A poll with 0 just reports no key, which lets PumpKeys finish.
        if (timeout_ms != 0) throw InputExhausted();
        return std::nullopt;
    }
    void Bell() override {}
    bool Paced() const override { return false; }
};

class HostClock final : public Clock {
public:
    ClockReading Now() override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&seconds, &local);
        // The part of the second that time_t cannot hold; the hundredths are taken from it.
        const auto since_second = now - std::chrono::system_clock::from_time_t(seconds);
        const auto centis = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count() / 10;
        ClockReading r;
        r.year = local.tm_year + 1900;
        r.month = local.tm_mon + 1;
        r.day = local.tm_mday;
        r.hour = local.tm_hour;
        r.minute = local.tm_min;
        r.second = local.tm_sec;
        // to_time_t may round up instead of truncating, which would make the remainder negative;
        // the clamp keeps the hundredths within 0 to 99.
        r.hundredths = static_cast<int>(centis < 0 ? 0 : (centis > 99 ? 99 : centis));
        return r;
    }
    // Counts from an arbitrary origin, so only the difference between two readings means anything.
    double MonotonicSeconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void SleepMicroseconds(int64_t microseconds) override {
        if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
};

struct ConsoleState {
    TextScreen screen;
    std::unique_ptr<ConsoleDevice> device = std::make_unique<SilentConsole>();
    std::unique_ptr<Clock> clock = std::make_unique<HostClock>();
    KeyTrap trap;
    // Keys read by PumpKeys that the trap did not take, oldest first.
    std::deque<KeyPress> type_ahead;
};

// The state is built on first use, so it is ready even for a caller running during static
// initialisation.
ConsoleState& State() {
    static ConsoleState state;
    return state;
}

// Hands a key read from the device to the trap; true when the trap took it.
bool Trapped(const KeyPress& key) {
    auto& trap = State().trap;
    return trap && trap(key);
}

}  // namespace

TextScreen& Screen() { return State().screen; }
ConsoleDevice& Console() { return *State().device; }

// The previous device goes back to the caller, who can reinstall it later; null brings in the
// silent one. Type-ahead is dropped because those keys came from the device being replaced.
std::unique_ptr<ConsoleDevice> InstallConsole(std::unique_ptr<ConsoleDevice> device) {
    auto previous = std::move(State().device);
    State().device = device ? std::move(device) : std::make_unique<SilentConsole>();
    State().type_ahead.clear();
    return previous;
}

Clock& SystemClock() { return *State().clock; }

std::unique_ptr<Clock> InstallClock(std::unique_ptr<Clock> clock) {
    auto previous = std::move(State().clock);
    State().clock = clock ? std::move(clock) : std::make_unique<HostClock>();
    return previous;
}

std::string ShowableText(std::string_view text) {
    const ConsoleDevice& device = *State().device;
    return CharactersOfUtf8(text, [&device](uint8_t character) { return device.Shows(character); });
}

void SetKeyTrap(KeyTrap trap) { State().trap = std::move(trap); }

// Typed-ahead keys are served first and are not offered to the trap again, since PumpKeys already
// did that. With a callback the device is polled every 50 ms so the callback runs regularly;
// without one the read is given -1.
KeyPress WaitKey(const std::function<void()>& between_polls) {
    auto& state = State();
    const auto take_typed_ahead = [&state]() -> std::optional<KeyPress> {
        if (state.type_ahead.empty()) return std::nullopt;
        const KeyPress key = state.type_ahead.front();
        state.type_ahead.pop_front();
        return key;
    };
    if (const auto key = take_typed_ahead()) return *key;
    state.device->BeginKeyWait(state.screen);
    constexpr int kPollMilliseconds = 50;
    for (;;) {
        // Checked on every round, so a stop signal is also noticed between polls.
        StopIfSignalled();
        const auto key = state.device->ReadKey(between_polls ? kPollMilliseconds : -1);
        if (key) {
            if (Trapped(*key)) continue;
            return *key;
        }
        if (between_polls) {
            between_polls();
            // What between_polls read meanwhile (it may pump the keyboard) ends the wait.
            if (const auto typed = take_typed_ahead()) return *typed;
        }
        // Reached only when no key came: shows whatever the callback changed on the screen before
        // the next read.
        state.device->Show(state.screen);
    }
}

char WaitUpperCaseKey() { return base::FoldToUpperCase(static_cast<char>(WaitKey().character)); }

// New keys are queued behind the waiting ones before the oldest is taken, so keys come out in the
// order typed.
std::optional<KeyPress> PollKey() {
    PumpKeys();
    auto& state = State();
    if (state.type_ahead.empty()) return std::nullopt;
    const KeyPress key = state.type_ahead.front();
    state.type_ahead.pop_front();
    return key;
}

// Empties the device without waiting. The trap sees each key as it is read, even while the program
// is busy and not asking for input.
void PumpKeys() {
    StopIfSignalled();
    auto& state = State();
    while (const auto key = state.device->ReadKey(0)) {
        if (!Trapped(*key)) state.type_ahead.push_back(*key);
    }
    state.device->Show(state.screen);
}

void DiscardTypeAhead() { State().type_ahead.clear(); }

void Beep() { State().device->Bell(); }

std::string DateText() {
    const ClockReading r = SystemClock().Now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month % 100, r.day % 100, r.year % 10000);
    return text;
}

std::string TimeText() {
    ClockReading r = SystemClock().Now();
    // Rounds to the nearest second, which can reach 86400: 23:59:59.50 becomes 86400, and the
    // modulo turns that into 00:00:00 rather than 24:00:00.
    int total = r.hour * 3600 + r.minute * 60 + r.second + (r.hundredths >= 50 ? 1 : 0);
    total %= 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// Keeps the hundredths unrounded, unlike TimeText: 01:00:00.25 gives 3600.25. The value falls back
// to 0 at midnight.
double TimeOfDaySeconds() {
    const ClockReading r = SystemClock().Now();
    return r.hour * 3600.0 + r.minute * 60.0 + r.second + r.hundredths / 100.0;
}

}  // namespace velmorak::console
