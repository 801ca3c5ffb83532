// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437, the PC's character set, as Unicode: the glyph each character shows on
// the screen (0 to 31 and 127 as the PC draws them, never as control characters).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmorak::console {

// The glyph of a screen cell; characters 0 and 255 show as a blank (U+0020).
char32_t ScreenGlyph(uint8_t character);
// The glyph as UTF-8.
std::string ScreenGlyphUtf8(uint8_t character);
// A terminal that cannot show Unicode: the letter of the VT100 line-drawing set that stands
// for a line, corner, block or one of the few signs that set has ('q' for both horizontal
// lines), or nothing.
std::optional<char> LineDrawingCode(uint8_t character);
// A plain ASCII character that stands for `character` (itself for 32 to 126).
char AsciiStandIn(uint8_t character);

// Text in UTF-8 as characters of code page 437: each character as the one that shows its
// glyph where `shown` takes that one, '?' otherwise; a control character, and each byte
// that is not part of a well-formed UTF-8 character, is a '?' as well.
std::string CharactersOfUtf8(std::string_view text, const std::function<bool(uint8_t)>& shown);

// The character that shows `glyph`, for keys typed on a Unicode keyboard; characters 32
// to 126 map to themselves, control characters below 32 are not glyphs.
std::optional<uint8_t> CharacterOfGlyph(char32_t glyph);

}  // namespace velmorak::console
