// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/code_page_437.h"

#include <array>
#include <string_view>

namespace velmorak::console {

namespace {

// Characters 0-31 and 127-255; 32-126 are ASCII.
// clang-format off
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr std::array<char32_t, 129> kHighGlyphs = {
    0x2302,  // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020};  // 255 shows as a blank
// clang-format on

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Plain ASCII for characters 0-31 and 127-255: the letter without its accent, a sign that
// looks alike, '+', '-', '|' and '=' for the lines, '#' for the blocks.
constexpr std::string_view kLowStandIns = " oo****.ooomfdd*><|!PS-|^v><L-^v";
constexpr std::string_view kHighStandIns =
    "^"                                                 // 127
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"  // 128-175
    "###|++++++|+++++++++-++++++++=+++++++++++++#####"  // 176-223
    "aBGpSsutFTOd8fen=+><()/~o..Vn2# ";                 // 224-255
static_assert(kLowStandIns.size() == 32 && kHighStandIns.size() == 129);

// One character of UTF-8 text: its code and length, or no code for a byte that does not
// begin a well-formed character (overlong, a surrogate, beyond U+10FFFF, cut short).
struct Utf8Character {
    std::optional<char32_t> code;
    size_t length = 1;
};

Utf8Character NextUtf8Character(std::string_view text) {
    const auto first = static_cast<uint8_t>(text[0]);
    if (first < 0x80) return {first, 1};
    const size_t length = first >= 0xF8 ? 0 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (length == 0 || text.size() < length) return {};
    char32_t code = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return {};
    return {code, length};
}

}  // namespace

std::string CharactersOfUtf8(std::string_view text, const std::function<bool(uint8_t)>& shown) {
    std::string characters;
    while (!text.empty()) {
        const Utf8Character next = NextUtf8Character(text);
        text.remove_prefix(next.length);
        const auto character = next.code ? CharacterOfGlyph(*next.code) : std::nullopt;
        characters += character && shown(*character) ? static_cast<char>(*character) : '?';
    }
    return characters;
}

char AsciiStandIn(uint8_t character) {
    if (character < 32) return kLowStandIns[character];
    if (character < 127) return static_cast<char>(character);
    return kHighStandIns[character - 127u];
}

std::optional<char> LineDrawingCode(uint8_t character) {
    // The VT100 line-drawing letter of each line and block character; the double and
    // mixed lines are drawn with the single ones of the same shape.
    struct Shape {
        std::string_view characters;
        char code;
    };
    // clang-format off
    static constexpr Shape kShapes[] = {
        {"\xC4\xCD", 'q'},                  // horizontal
        {"\xB3\xBA", 'x'},                  // vertical
        {"\xDA\xC9\xD5\xD6", 'l'},          // upper left
        {"\xBF\xBB\xB7\xB8", 'k'},          // upper right
        {"\xC0\xC8\xD3\xD4", 'm'},          // lower left
        {"\xD9\xBC\xBD\xBE", 'j'},          // lower right
        {"\xC3\xCC\xC6\xC7", 't'},          // tee pointing right
        {"\xB4\xB9\xB5\xB6", 'u'},          // tee pointing left
        {"\xC2\xCB\xD1\xD2", 'w'},          // tee pointing down
        {"\xC1\xCA\xCF\xD0", 'v'},          // tee pointing up
        {"\xC5\xCE\xD7\xD8", 'n'},          // cross
        {"\xB0\xB1\xB2", 'a'},              // shades
        {"\xDB\xFE", '0'},                  // blocks
        {"\xF8", 'f'}, {"\xF1", 'g'}, {"\xF3", 'y'}, {"\xF2", 'z'}, {"\xE3", '{'}, {"\x9C", '}'},
        {"\xF9\xFA\x07", '~'}, {"\x04", '`'}, {"\x18\x1E", '-'}, {"\x19\x1F", '.'}, {"\x1A\x10", '+'},
        {"\x1B\x11", ','},
    };
    // clang-format on
    for (const Shape& shape : kShapes) {
        if (shape.characters.find(static_cast<char>(character)) != std::string_view::npos) return shape.code;
    }
    return std::nullopt;
}

char32_t ScreenGlyph(uint8_t character) {
    if (character < 32) return kLowGlyphs[character];
    if (character < 127) return character;
    return kHighGlyphs[character - 127u];
}

std::string ScreenGlyphUtf8(uint8_t character) {
    std::string out;
    AppendUtf8(out, ScreenGlyph(character));
    return out;
}

std::optional<uint8_t> CharacterOfGlyph(char32_t glyph) {
    if (glyph >= 32 && glyph < 127) return static_cast<uint8_t>(glyph);
    if (glyph == 0x00A0) return 255;
    for (int c = 127; c < 255; ++c) {
        if (kHighGlyphs[static_cast<size_t>(c - 127)] == glyph) return static_cast<uint8_t>(c);
    }
    return std::nullopt;
}

}  // namespace velmorak::console
