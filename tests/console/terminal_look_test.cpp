// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal back end decides without a terminal: how an attribute looks in each
// colour mode (NO_COLOR's above all), what a key does at the size screen, and how a path
// in UTF-8 becomes screen characters.
#include <gtest/gtest.h>

#include <string>

#include "console/code_page_437.h"
#include "console/terminal_keys.h"
#include "console/terminal_look.h"

namespace velmorak::testing {
namespace {

TEST(TerminalLook, EachAttributeInEachColourMode) {
    struct Case {
        uint8_t attribute;
        console::ColourMode mode;
        console::CellLook look;
    };
    const Case cases[] = {
        // Light grey on black is the terminal's default pair; black on black takes its place.
        {0x07, console::ColourMode::Sixteen, {0, false, false, false}},
        {0x00, console::ColourMode::Sixteen, {56, false, false, false}},
        {0x17, console::ColourMode::Sixteen, {57, false, false, false}},
        {0x1F, console::ColourMode::Sixteen, {121, false, false, false}},
        {0x84, console::ColourMode::Sixteen, {32, false, false, true}},
        // Eight colours: the bright half of the foregrounds as bold.
        {0x1F, console::ColourMode::Eight, {57, true, false, false}},
        {0x0E, console::ColourMode::Eight, {48, true, false, false}},
        // No colours: a background as reverse video, bright as bold.
        {0x17, console::ColourMode::None, {0, false, true, false}},
        {0x70, console::ColourMode::None, {0, false, true, false}},
        {0x0F, console::ColourMode::None, {0, true, false, false}},
        {0x84, console::ColourMode::None, {0, false, false, true}},
        // NO_COLOR: only normal, bold and reverse, no pair and nothing blinking.
        {0x07, console::ColourMode::Plain, {0, false, false, false}},
        {0x00, console::ColourMode::Plain, {0, false, false, false}},
        {0x1F, console::ColourMode::Plain, {0, true, true, false}},
        {0x84, console::ColourMode::Plain, {0, false, false, false}},
        {0xF4, console::ColourMode::Plain, {0, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attribute " << int{c.attribute} << " mode " << int(c.mode));
        EXPECT_EQ(console::LookOfAttribute(c.attribute, c.mode), c.look);
    }
}

TEST(TerminalLook, NoColorRefusesColoursOnlyWhenSetAndNotEmpty) {
    EXPECT_FALSE(console::ColoursRefused(nullptr));
    EXPECT_FALSE(console::ColoursRefused(""));
    EXPECT_TRUE(console::ColoursRefused("1"));
    EXPECT_TRUE(console::ColoursRefused("0"));  // any value that is not empty
}

TEST(SizeScreenKeys, BytesFromTheTerminalToWhatTheyDo) {
    struct Case {
        std::string bytes;
        console::SizeScreenKey action;
    };
    const Case cases[] = {
        {"q", console::SizeScreenKey::Quit},
        {"Q", console::SizeScreenKey::Quit},
        {"\x1b", console::SizeScreenKey::Quit},
        {"\x03", console::SizeScreenKey::Interrupt},
        {"\x1c", console::SizeScreenKey::QuitSignal},
        {"\x1a", console::SizeScreenKey::Suspend},
        // An escape sequence is its key, not an Esc that quits.
        {"\x1b[A", console::SizeScreenKey::Dropped},
        {"\x1bOP", console::SizeScreenKey::Dropped},
        {"\x1b[1;3Q", console::SizeScreenKey::Dropped},
        {"x", console::SizeScreenKey::Dropped},
        {"9", console::SizeScreenKey::Dropped},
        {"\x11", console::SizeScreenKey::Dropped},  // Ctrl+Q
        {"\r", console::SizeScreenKey::Dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const console::DecodedKey decoded = console::DecodeTerminalKey(c.bytes, true);
        ASSERT_EQ(decoded.length, c.bytes.size());
        ASSERT_TRUE(decoded.key.has_value());
        EXPECT_EQ(console::SizeScreenAction(*decoded.key), c.action);
    }
}

TEST(CharactersOfUtf8, EachCharacterOnceAsTheScreenShowsItOrAQuestionMark) {
    const auto every = [](uint8_t) { return true; };
    const auto ascii_only = [](uint8_t character) { return character >= 32 && character < 127; };
    struct Case {
        std::string what;
        std::string text;
        bool ascii_display;
        std::string characters;
    };
    const Case cases[] = {
        {"ASCII as it stands", "/srv/disk-1.img@2", false, "/srv/disk-1.img@2"},
        {"letters of code page 437", "caf\u00e9/\u00c4rger \u00df", false, "caf\x82/\x8erger \xe1"},
        {"a display without them", "caf\u00e9", true, "caf?"},
        {"letters code page 437 lacks, one ? each", "\u0142\u00f3d\u017a/\u6771\u4eac", false,
         "?\xa2"
         "d?/??"},
        {"a character beyond the basic plane", "x\U0001F600y", false, "x?y"},
        {"control characters and DEL", "a\nb\tc\x7f", false, "a?b?c?"},
        {"a byte of another character set", "caf\xe9.img", false, "caf?.img"},
        {"a character cut short", "ab\xc3", false, "ab?"},
        {"an overlong slash and a surrogate", "\xc0\xaf\xed\xa0\x80", false, "?????"},
        {"a continuation byte alone", "\x80z", false, "?z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ascii_display) {
            EXPECT_EQ(console::CharactersOfUtf8(c.text, ascii_only), c.characters);
        } else {
            EXPECT_EQ(console::CharactersOfUtf8(c.text, every), c.characters);
        }
    }
}

}  // namespace
}  // namespace velmorak::testing
