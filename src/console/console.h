// SPDX-License-Identifier: GPL-3.0-or-later
// The console the program runs on: the screen model, the keyboard and the clock, with
// the back end (terminal, scripted pipes, or a test console) behind one interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace velmorak::console {

// One key press. An ordinary key has its character and scan 0; an extended key (function,
// arrow and editing keys) has character 0 and the PC scan code.
struct KeyPress {
    uint8_t character = 0;
    uint8_t scan = 0;
    bool operator==(const KeyPress&) const = default;
};

inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kControlC = 3;

// The keys ran out while the program waited for one (scripted mode): the program ends
// with exit status 2 once everything it holds has been released.
class InputExhausted : public std::runtime_error {
public:
    InputExhausted() : std::runtime_error("input ended during a key wait") {}
};

// The user left at the size screen (the terminal too small for the screen): the run ends as
// when the keys run out, with exit status 0.
class LeftByUser : public InputExhausted {};

class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    // Brings the display up to date with the screen (may skip when called very often).
    virtual void Show(const TextScreen& screen) = 0;
    // Brings the display up to date now, however often it is called (transition steps).
    virtual void Refresh(const TextScreen& screen) { Show(screen); }
    // A key wait begins with the screen as it stands (scripted mode writes one frame).
    virtual void BeginKeyWait(const TextScreen& screen) = 0;
    // Reads one key: timeout_ms < 0 waits for one, 0 only takes a key already typed, > 0
    // waits at most that long. Scripted input is read only when timeout_ms != 0.
    virtual std::optional<KeyPress> ReadKey(int timeout_ms) = 0;
    virtual void Bell() = 0;
    // True where screen transitions are shown at their pace; false in scripted mode.
    virtual bool Paced() const = 0;
    // The display shows `character` as its own glyph, not as a stand-in for it (a terminal
    // whose character set lacks it).
    virtual bool Shows(uint8_t /*character*/) const { return true; }
    // Ends the program's use of the display ("CLS": clear and hand the terminal back).
    virtual void Close() {}
};

// Date and time of day from the platform.
struct ClockReading {
    int year = 1993, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockReading Now() = 0;
    // Seconds on a steady clock, for intervals (the clock event, pacing).
    virtual double MonotonicSeconds() = 0;
    virtual void SleepMicroseconds(int64_t microseconds) = 0;
};

// The process-wide screen, console device and clock. Until a device is installed the
// console is a silent one that has no keys.
TextScreen& Screen();
ConsoleDevice& Console();
std::unique_ptr<ConsoleDevice> InstallConsole(std::unique_ptr<ConsoleDevice> device);
Clock& SystemClock();
std::unique_ptr<Clock> InstallClock(std::unique_ptr<Clock> clock);

// The keyboard hook: called for every key read from the device; returning true consumes
// the key (the interrupt keys while armed). An empty hook consumes nothing.
using KeyTrap = std::function<bool(const KeyPress&)>;
void SetKeyTrap(KeyTrap trap);

// Waits for one key without echo. Between two polls of the device, `between_polls` runs
// (the menu's clock); in scripted mode the read blocks and it never runs.
KeyPress WaitKey(const std::function<void()>& between_polls = {});
// Waits for one key without echo and gives its character folded to upper case (a-z only).
char WaitUpperCaseKey();
// Takes a key already typed, if there is one, without waiting.
std::optional<KeyPress> PollKey();
// Reads what has been typed meanwhile, so that trapped keys are seen, and brings the
// display up to date. Called at every step boundary.
void PumpKeys();
// Forgets keys typed ahead (not the trapped ones).
void DiscardTypeAhead();

// Text in UTF-8 (a path) as screen characters that the display shows as they are: each
// character as the code page 437 character of its glyph, and '?' for one that the
// display cannot show and for each byte that is not UTF-8.
std::string ShowableText(std::string_view text);

// The console bell.
void Beep();

// Date text mm-dd-yyyy and time text hh:mm:ss (24-hour, rounded to the nearest second).
std::string DateText();
std::string TimeText();
// Time of day in seconds since midnight, with hundredths.
double TimeOfDaySeconds();

}  // namespace velmorak::console
