// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_keys.h"

#include <array>
#include <string>

#include "console/code_page_437.h"

namespace velmorak::console {

namespace {

constexpr std::string_view kLetterRows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr uint8_t kLetterRowStarts[3] = {16, 30, 44};

KeyPress Extended(uint8_t scan) { return KeyPress{0, scan}; }

// The bits of a terminal's modifier parameter, less one.
constexpr int kShiftHeld = 1;
constexpr int kAltHeld = 2;
constexpr int kCtrlHeld = 4;

// The key of "ESC [ n ~".
std::optional<KeyPress> TildeKey(int n) {
    // clang-format off
    switch (n) {
        case 1: case 7: return Extended(scan::kHome);
        case 2: return Extended(scan::kInsert);
        case 3: return Extended(scan::kDelete);
        case 4: case 8: return Extended(scan::kEnd);
        case 5: return Extended(scan::kPageUp);
        case 6: return Extended(scan::kPageDown);
        case 11: case 12: case 13: case 14: case 15: return Extended(static_cast<uint8_t>(scan::kF1 + n - 11));
        case 17: case 18: case 19: case 20: case 21: return Extended(static_cast<uint8_t>(scan::kF1 + 5 + n - 17));
        case 23: return Extended(scan::kF11);
        case 24: return Extended(scan::kF12);
        default: return std::nullopt;
    }
    // clang-format on
}

// The key of a final letter of "ESC [ ... X".
std::optional<KeyPress> LetterKey(char final) {
    // clang-format off
    switch (final) {
        case 'A': return Extended(scan::kUp);
        case 'B': return Extended(scan::kDown);
        case 'C': return Extended(scan::kRight);
        case 'D': return Extended(scan::kLeft);
        case 'E': return Extended(scan::kKeypadCentre);
        case 'H': return Extended(scan::kHome);
        case 'F': return Extended(scan::kEnd);
        case 'P': case 'Q': case 'R': case 'S': return Extended(static_cast<uint8_t>(scan::kF1 + final - 'P'));
        default: return std::nullopt;
    }
    // clang-format on
}

// The key of "ESC O X": the cursor and function keys, and the keypad's application keys
// (its digits as the PC's keypad has them with Num Lock off, its signs as characters).
std::optional<KeyPress> ApplicationKey(char final) {
    switch (final) {
        case 'p': return Extended(scan::kInsert);
        case 'q': return Extended(scan::kEnd);
        case 'r': return Extended(scan::kDown);
        case 's': return Extended(scan::kPageDown);
        case 't': return Extended(scan::kLeft);
        case 'u': return Extended(scan::kKeypadCentre);
        case 'v': return Extended(scan::kRight);
        case 'w': return Extended(scan::kHome);
        case 'x': return Extended(scan::kUp);
        case 'y': return Extended(scan::kPageUp);
        case 'n': return Extended(scan::kDelete);
        case 'M': return KeyPress{13, 0};
        case 'j': return KeyPress{'*', 0};
        case 'k': return KeyPress{'+', 0};
        case 'l': return KeyPress{',', 0};
        case 'm': return KeyPress{'-', 0};
        case 'o': return KeyPress{'/', 0};
        case 'X': return KeyPress{'=', 0};
        default: return LetterKey(final);
    }
}

// The numbers of a parameter string "n;m;...", at most three; a missing one is 0.
std::array<int, 3> Parameters(std::string_view text) {
    std::array<int, 3> numbers{};
    size_t index = 0;
    for (const char c : text) {
        if (c == ';') {
            if (++index == numbers.size()) break;
        } else if (c >= '0' && c <= '9') {
            if (numbers[index] < 100000) numbers[index] = numbers[index] * 10 + (c - '0');
        }
    }
    return numbers;
}

// A character key reported with its modifiers ("ESC [ c ; m u", "ESC [ 27 ; m ; c ~"):
// Alt with a letter or digit is the PC's Alt code, Ctrl with a letter its control character.
std::optional<KeyPress> ReportedCharacterKey(int character, int modifier) {
    const int held = modifier > 1 ? modifier - 1 : 0;
    if (character <= 0 || character > 0x10FFFF) return std::nullopt;
    if (character < 128) {
        const char c = static_cast<char>(character);
        if (held & kAltHeld) {
            if (const auto alt = AltScanCode(c)) return Extended(*alt);
        }
        if ((held & kCtrlHeld) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return KeyPress{static_cast<uint8_t>(c & 0x1F), 0};
        if (c == '\r' || c == '\n') return KeyPress{13, 0};
        if (c == 127) return KeyPress{8, 0};
        return KeyPress{static_cast<uint8_t>(c), 0};
    }
    if (const auto code = CharacterOfGlyph(static_cast<char32_t>(character))) return KeyPress{*code, 0};
    return std::nullopt;
}

// One plain byte (or a UTF-8 character) as a key.
DecodedKey PlainKey(std::string_view bytes, bool complete) {
    const auto first = static_cast<uint8_t>(bytes[0]);
    if (first == '\n' || first == '\r') return {KeyPress{13, 0}, 1};
    if (first == 127) return {KeyPress{8, 0}, 1};
    if (first == 0) return {Extended(3), 1};  // Ctrl+Space, as Ctrl+2 on the PC
    if (first < 0x80) return {KeyPress{first, 0}, 1};
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (bytes.size() < length) return {std::nullopt, complete ? bytes.size() : 0};
    char32_t code = length == 1 ? first : first & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
    const auto character = CharacterOfGlyph(code);
    if (!character) return {std::nullopt, length};
    return {KeyPress{*character, 0}, length};
}

}  // namespace

SizeScreenKey SizeScreenAction(const KeyPress& key) {
    if (key.scan != 0) return SizeScreenKey::Dropped;
    switch (key.character) {
        case 'q':
        case 'Q':
        case kEscape: return SizeScreenKey::Quit;
        case kControlC: return SizeScreenKey::Interrupt;
        case 0x1C: return SizeScreenKey::QuitSignal;
        case 0x1A: return SizeScreenKey::Suspend;
        default: return SizeScreenKey::Dropped;
    }
}

std::optional<uint8_t> AltScanCode(char character) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    for (int row = 0; row < 3; ++row) {
        const size_t at = kLetterRows[row].find(character);
        if (at != std::string_view::npos) return static_cast<uint8_t>(kLetterRowStarts[row] + at);
    }
    if (character >= '1' && character <= '9') return static_cast<uint8_t>(120 + character - '1');
    if (character == '0') return 129;
    return std::nullopt;
}

uint8_t ModifiedScanCode(uint8_t plain, int modifier) {
    const int held = modifier > 1 ? modifier - 1 : 0;
    // Alt before Ctrl before Shift, as the PC's keyboard gives one code.
    const int column = (held & kAltHeld) ? 3 : (held & kCtrlHeld) ? 2 : (held & kShiftHeld) ? 1 : 0;
    if (column == 0) return plain;
    if (plain >= scan::kF1 && plain <= scan::kF10) {
        constexpr uint8_t kFirst[] = {0, 84, 94, 104};  // Shift+F1, Ctrl+F1, Alt+F1
        return static_cast<uint8_t>(kFirst[column] + plain - scan::kF1);
    }
    // Shift, Ctrl and Alt with the twelve keys that have codes of their own; Shift with the
    // cursor and editing keys keeps the plain code, as on the PC.
    static constexpr std::array<std::array<uint8_t, 4>, 13> kRows = {{
        {scan::kF11, 135, 137, 139},
        {scan::kF12, 136, 138, 140},
        {scan::kHome, scan::kHome, 119, 151},
        {scan::kUp, scan::kUp, 141, 152},
        {scan::kPageUp, scan::kPageUp, 132, 153},
        {scan::kLeft, scan::kLeft, 115, 155},
        {scan::kKeypadCentre, scan::kKeypadCentre, 143, scan::kKeypadCentre},
        {scan::kRight, scan::kRight, 116, 157},
        {scan::kEnd, scan::kEnd, 117, 159},
        {scan::kDown, scan::kDown, 145, 160},
        {scan::kPageDown, scan::kPageDown, 118, 161},
        {scan::kInsert, scan::kInsert, 146, 162},
        {scan::kDelete, scan::kDelete, 147, 163},
    }};
    for (const auto& row : kRows) {
        if (row[0] == plain) return row[static_cast<size_t>(column)];
    }
    return plain;
}

std::optional<KeyPress> KeyOfTerminfoName(std::string_view name) {
    struct Named {
        std::string_view name;
        KeyPress key;
    };
    static constexpr Named kKeypad[] = {
        {"kpADD", {'+', 0}}, {"kpSUB", {'-', 0}}, {"kpMUL", {'*', 0}},           {"kpDIV", {'/', 0}},
        {"kpCMA", {',', 0}}, {"kpEQL", {'=', 0}}, {"kpDOT", {0, scan::kDelete}}, {"kpZRO", {0, scan::kInsert}},
    };
    for (const Named& named : kKeypad) {
        if (named.name == name) return named.key;
    }
    // A cursor or editing key with a modifier digit: "kUP5" is Ctrl+Up.
    static constexpr Named kModified[] = {
        {"kUP", {0, scan::kUp}},      {"kDN", {0, scan::kDown}},      {"kLFT", {0, scan::kLeft}},
        {"kRIT", {0, scan::kRight}},  {"kHOM", {0, scan::kHome}},     {"kEND", {0, scan::kEnd}},
        {"kPRV", {0, scan::kPageUp}}, {"kNXT", {0, scan::kPageDown}}, {"kIC", {0, scan::kInsert}},
        {"kDC", {0, scan::kDelete}},
    };
    if (name.size() < 2 || name.back() < '2' || name.back() > '8') return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - 1);
    for (const Named& named : kModified) {
        if (named.name == stem) return Extended(ModifiedScanCode(named.key.scan, name.back() - '0'));
    }
    return std::nullopt;
}

DecodedKey DecodeTerminalKey(std::string_view bytes, bool complete) {
    if (bytes.empty()) return {};
    if (bytes[0] != 27) return PlainKey(bytes, complete);
    if (bytes.size() == 1) return complete ? DecodedKey{KeyPress{27, 0}, 1} : DecodedKey{};
    const char second = bytes[1];
    if (second == '[' || second == 'O') {
        // A control sequence: parameters, then one final byte from '@' to '~'.
        size_t end = 2;
        while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
        if (end == bytes.size()) {
            if (!complete) return {};
            return {KeyPress{27, 0}, 1};  // a lone Esc followed by ordinary keys
        }
        const std::array<int, 3> numbers = Parameters(bytes.substr(2, end - 2));
        const char final = bytes[end];
        std::optional<KeyPress> key;
        int modifier = numbers[1];
        if (second == 'O') {
            key = ApplicationKey(final);
            modifier = numbers[0];  // "ESC O 5 A" of some terminals
        } else if (final == '~' && numbers[0] == 27) {
            key = ReportedCharacterKey(numbers[2], numbers[1]);
            modifier = 0;
        } else if (final == 'u') {
            key = ReportedCharacterKey(numbers[0], numbers[1]);
            modifier = 0;
        } else if (final == '~') {
            key = TildeKey(numbers[0]);
        } else if (final == 'Z') {
            key = Extended(15);  // Shift+Tab
        } else {
            key = LetterKey(final);
        }
        if (key && key->character == 0) key->scan = ModifiedScanCode(key->scan, modifier);
        return {key, end + 1};
    }
    // Esc and a key that came with it are two keys: a terminal that sends Alt as an Esc
    // prefix cannot be told from a quick Esc, and Esc must never be lost.
    return {KeyPress{27, 0}, 1};
}

}  // namespace velmorak::console
