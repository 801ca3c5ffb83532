// SPDX-License-Identifier: GPL-3.0-or-later
// Key decoding for a terminal read byte by byte (standard input a terminal while the
// frames go to a pipe): escape sequences of function, arrow and editing keys become the
// PC's zero character and scan code; UTF-8 characters become code page 437.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace velmorak::console {

struct DecodedKey {
    std::optional<KeyPress> key;  // nothing for a sequence that names no PC key
    size_t length = 0;            // bytes taken; 0 when `bytes` is only the start of one
};

// Decodes the first key of `bytes`. `complete` says that no more bytes are coming soon,
// so that an Esc (or a partial sequence) stands for itself. An Esc followed by anything but
// a control sequence is the Esc key alone; Alt with a key counts only where the terminal
// reports it as such ("ESC [ c ; 3 u").
DecodedKey DecodeTerminalKey(std::string_view bytes, bool complete);

// What a key does while the terminal is too small for the screen.
enum class SizeScreenKey {
    Dropped,     // nothing: nobody can see what it would do
    Quit,        // q or Esc: the program ends (status 0)
    Interrupt,   // Ctrl+C: as SIGINT
    QuitSignal,  // Ctrl+\: as SIGQUIT
    Suspend,     // Ctrl+Z: stopped as a job, as the terminal would stop it
};
SizeScreenKey SizeScreenAction(const KeyPress& key);

// The PC scan codes of the extended keys.
namespace scan {
inline constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kKeypadCentre = 76, kRight = 77, kEnd = 79,
                         kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
}  // namespace scan

// The scan code of an extended key pressed with the modifiers of a terminal's modifier
// parameter (2 Shift, 3 Alt, 5 Ctrl, and their sums plus one): Ctrl+Up is 141, Alt+F1 104;
// Shift alone, or a modifier the key has no code for, gives the plain key's code.
uint8_t ModifiedScanCode(uint8_t plain, int modifier);

// A key that a terminal's description names beyond the standard ones: the cursor and
// editing keys with a modifier ("kUP5", "kDC3") and the keypad's signs ("kpADD").
std::optional<KeyPress> KeyOfTerminfoName(std::string_view name);

// Alt with a letter or digit as the PC reports it (Alt+A is 0 and 30), or nothing.
std::optional<uint8_t> AltScanCode(char character);

}  // namespace velmorak::console
