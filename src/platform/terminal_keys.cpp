/*
 * Turns the bytes a terminal sends into PC key presses, each holding a character code or a scan
 * code. DecodeTerminalKey looks at the front of the buffer: bytes without a leading Esc go to
 * PlainKey, control sequences mostly to TildeKey or LetterKey, and Esc with another key to
 * AltScanCode first. The length returned with a key tells how many bytes it used; while `complete`
 * is false, an unfinished sequence yields no key yet.
 */
#include "platform/terminal_keys.h"

#include <string>

#include "platform/code_page_437.h"

namespace velmorak::platform {

namespace {

constexpr std::string_view kLetterRows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Scan codes run on along a keyboard row, so a letter's code is its row start plus its position:
// 'd' is at 2 in the second row, 30 + 2 = 32.
constexpr uint8_t kLetterRowStarts[3] = {16, 30, 44};

KeyPress Extended(uint8_t scan) { return KeyPress{0, scan}; }

// The key of "ESC [ n ~".
std::optional<KeyPress> TildeKey(int n) {
    switch (n) {
        case 1: case 7: return Extended(scan::kHome);
        case 2: return Extended(scan::kInsert);
        case 3: return Extended(scan::kDelete);
        case 4: case 8: return Extended(scan::kEnd);
        case 5: return Extended(scan::kPageUp);
        case 6: return Extended(scan::kPageDown);
        case 11: case 12: case 13: case 14: case 15: return Extended(static_cast<uint8_t>(scan::kF1 + n - 11));
        // The numbers skip 16, so F6 starts afresh at 17: n = 18 gives kF1 + 6, which is F7.
        case 17: case 18: case 19: case 20: case 21: return Extended(static_cast<uint8_t>(scan::kF1 + 5 + n - 17));
        case 23: return Extended(scan::kF11);
        case 24: return Extended(scan::kF12);
        default: return std::nullopt;
    }
}

// The key of a final letter of "ESC [ ... X" or "ESC O X".
std::optional<KeyPress> LetterKey(char final) {
    switch (final) {
        case 'A': return Extended(scan::kUp);
        case 'B': return Extended(scan::kDown);
        case 'C': return Extended(scan::kRight);
        case 'D': return Extended(scan::kLeft);
        case 'H': return Extended(scan::kHome);
        case 'F': return Extended(scan::kEnd);
        case 'P': case 'Q': case 'R': case 'S': return Extended(static_cast<uint8_t>(scan::kF1 + final - 'P'));
        default: return std::nullopt;
    }
}

// One plain byte (or a UTF-8 character) as a key.
DecodedKey PlainKey(std::string_view bytes, bool complete) {
    const auto first = static_cast<uint8_t>(bytes[0]);
    if (first == '\n' || first == '\r') return {KeyPress{13, 0}, 1};
    if (first == 127) return {KeyPress{8, 0}, 1};
    if (first == 0) return {Extended(3), 1};  // Ctrl+Space, as Ctrl+2 on the PC
    if (first < 0x80) return {KeyPress{first, 0}, 1};
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // A character cut short waits for more bytes; with `complete` set, what is there is dropped
    // without a key.
    if (bytes.size() < length) return {std::nullopt, complete ? bytes.size() : 0};
    // The mask strips the length bits of the lead byte: 0xE2 opens three bytes and keeps 0xE2 &
    // 0x0F = 2.
    char32_t code = length == 1 ? first : first & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
    const auto character = CharacterOfGlyph(code);
    if (!character) return {std::nullopt, length};
    return {KeyPress{*character, 0}, length};
}

}  // namespace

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
        const std::string_view parameters = bytes.substr(2, end - 2);
        const char final = bytes[end];
        std::optional<KeyPress> key;
        if (final == '~') {
            int n = 0;
            for (const char c : parameters) {
                if (c < '0' || c > '9') break;
                n = n * 10 + (c - '0');
                // Stops before a long run of digits can overflow n; TildeKey knows no number this
                // high.
                if (n > 1000) break;
            }
            key = TildeKey(n);
        } else if (second == '[' && final == 'Z') {
            key = Extended(15);  // Shift+Tab
        } else {
            key = LetterKey(final);
        }
        // An unknown sequence is still used up whole, or its remaining bytes would be read as
        // typed keys.
        return {key, end + 1};
    }
    // Only the first Esc is used; the second may begin a sequence of its own and stays for the
    // next call.
    if (second == 27) return {KeyPress{27, 0}, 1};
    // Alt with a key: the PC's Alt code for letters and digits, the key itself otherwise.
    if (const auto alt = AltScanCode(second)) return {Extended(*alt), 2};
    DecodedKey plain = PlainKey(bytes.substr(1), complete);
    // The Esc is counted only along with a finished character. A length of 0 must stay 0, so that
    // both are decoded again once more bytes are there.
    if (plain.length > 0) ++plain.length;
    return plain;
}

}  // namespace velmorak::platform
