// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted back end (frames and keys over pipes) and the decoding of keys read from a
// terminal byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/scripted_console.h"
#include "console/terminal_keys.h"

namespace velmorak::testing {
namespace {

// Code page 437 as the PC shows it, 32 characters a line; 0 and 255 are blanks in frames.
const std::string kGlyphs[8] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./0123456789:;<=>?", "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂", "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// Lays all 256 character codes over rows 1 to 8 and compares the whole frame, so one run checks
// the glyph table, the trimming of blanks and the frame's layout.
TEST(FrameText, EveryCharacterAsItsGlyphTrailingBlanksRemoved) {
    console::TextScreen screen;
    for (int line = 0; line < 8; ++line) {
        for (int i = 0; i < 32; ++i)
            screen.At(line + 1, i + 1) = console::Cell{static_cast<uint8_t>(line * 32 + i), 0x1F};
    }
    // Blanks, 0 and 255 at the end of a row are all trailing blanks.
    screen.At(10, 1) = console::Cell{'x', 0x07};
    // This 0 stands between "x" and "y", so it must come out as a space; only blanks after the
    // last visible character of a row are cut.
    screen.At(10, 2) = console::Cell{0, 0x70};
    screen.At(10, 3) = console::Cell{'y', 0x07};
    screen.At(10, 79) = console::Cell{0, 0x70};
    screen.At(10, 80) = console::Cell{255, 0x70};
    std::string expected;
    for (int line = 0; line < 8; ++line) {
        std::string row = kGlyphs[line];
        // The blanks for code 0 and code 32 open their rows and stay, since glyphs follow them.
        // Only the one for 255 has nothing behind it.
        if (line == 7) row.pop_back();  // 255 ends the row
        expected += row + "\n";
    }
    // Row 9 is empty, row 10 is "x y" and rows 11 to 25 are 15 empty lines, which makes 25 rows
    // with the eight above. A form feed on a line of its own ends the frame.
    expected += "\nx y\n" + std::string(15, '\n') + "\f\n";
    EXPECT_EQ(console::FrameText(screen), expected);
}

// Owns both ends of a pipe. The write end can be closed early, which is how a test tells the
// reader that the input is over; the read end stays open until destruction.
class Pipe {
public:
    Pipe() {
        if (pipe(fds_) != 0) ADD_FAILURE() << "pipe";
    }
    ~Pipe() {
        CloseWrite();
        close(fds_[0]);
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    // A failed ASSERT_TRUE leaves only this function, not the calling test. The tests write before
    // anything reads, so the bytes must fit in the pipe's buffer or the write would block.
    void Write(const std::string& bytes) { ASSERT_TRUE(console::WriteAll(fds_[1], bytes)); }
    // The -1 marks the end as closed, so the destructor can call this again after a test or
    // ReadAll did. Closing the old number twice could hit a descriptor that has since been given
    // out anew.
    void CloseWrite() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    // Closes the write end first: read returns 0 only when no write descriptor is left open, and
    // the loop would otherwise wait forever once the pipe is empty.
    std::string ReadAll() {
        CloseWrite();
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = read(fds_[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
        return text;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(ScriptedConsole, KeysAreBytesAndAZeroStartsAnExtendedKey) {
    Pipe keys;
    // The explicit length keeps the zeros inside the string. The seven bytes make five keys: "a",
    // 0 with ";" (59), Esc, 0 with 0, and 3.
    keys.Write(std::string("a\0;\x1b\0\0\x03", 7));
    keys.CloseWrite();
    console::ScriptedConsole console(keys.read_end(), -1);
    // A poll that does not wait reads nothing.
    EXPECT_EQ(console.ReadKey(0), std::nullopt);
    // The byte "a" was already in the pipe during the poll and is still the first key here, so the
    // poll took nothing.
    EXPECT_EQ(console.ReadKey(-1), (console::KeyPress{'a', 0}));
    EXPECT_EQ(console.ReadKey(50), (console::KeyPress{0, 59}));
    EXPECT_EQ(console.ReadKey(-1), (console::KeyPress{27, 0}));
    // The byte after a leading zero is taken as a scan code even when it is zero itself, so two
    // zeros are one key, not two.
    EXPECT_EQ(console.ReadKey(-1), (console::KeyPress{0, 0}));
    EXPECT_EQ(console.ReadKey(-1), (console::KeyPress{3, 0}));
    // The end of input is thrown and not returned as nullopt, which stands for "no key yet" and
    // would let a caller go on asking.
    EXPECT_THROW(console.ReadKey(-1), console::InputExhausted);
}

TEST(ScriptedConsole, AZeroAtTheEndOfInputIsNoKey) {
    Pipe keys;
    // The zero announces a second byte that cannot come, as the write end is closed. It must not
    // turn into the key {0, 0}, which takes two zero bytes.
    keys.Write(std::string("\0", 1));
    keys.CloseWrite();
    console::ScriptedConsole console(keys.read_end(), -1);
    EXPECT_THROW(console.ReadKey(-1), console::InputExhausted);
}

TEST(ScriptedConsole, EveryKeyWaitWritesOneFrame) {
    Pipe frames;
    {
        // The inner block destroys the console before ReadAll runs, so the expected text also
        // covers anything written on destruction.
        console::ScriptedConsole console(-1, frames.write_end());
        console::TextScreen screen;
        screen.Print("first");
        console.BeginKeyWait(screen);
        // Neither Show nor Bell may add output: the expected text has one frame for each of the
        // two BeginKeyWait calls and nothing between them.
        console.Show(screen);
        console.Bell();
        screen.Print(" second");
        console.BeginKeyWait(screen);
    }
    // Each frame is the text row, 24 empty rows and the form feed line. The second Print went on
    // at the cursor, so its frame starts with "first second".
    EXPECT_EQ(frames.ReadAll(),
              "first\n" + std::string(24, '\n') + "\f\n" + "first second\n" + std::string(24, '\n') + "\f\n");
}

struct DecodeCase {
    std::string bytes;
    // Empty when the bytes are used up but stand for no key, as with "€", which code page 437
    // lacks.
    std::optional<console::KeyPress> key;
    // The bytes the key uses up, not those given: "ab" gives 1, and "b" is left for the next call.
    size_t length;
};

// Decodes each case as if no more bytes will follow, so a lone Esc is decided at once. A modifier
// is the number after the semicolon: in "\x1b[1;5A" the 5 is Ctrl, and all six bytes become the
// one scan code 141 of Ctrl with the up arrow.
TEST(DecodeTerminalKey, SequencesBecomePcScanCodes) {
    const console::KeyPress none{};
    const DecodeCase cases[] = {
        {"a", console::KeyPress{'a', 0}, 1},
        {"\r", console::KeyPress{13, 0}, 1},
        {"\n", console::KeyPress{13, 0}, 1},
        {"\x7f", console::KeyPress{8, 0}, 1},
        {"\x03", console::KeyPress{3, 0}, 1},
        {"\x1b", console::KeyPress{27, 0}, 1},
        {"\x1b[A", console::KeyPress{0, 72}, 3},
        {"\x1b[B", console::KeyPress{0, 80}, 3},
        {"\x1b[C", console::KeyPress{0, 77}, 3},
        {"\x1b[D", console::KeyPress{0, 75}, 3},
        {"\x1bOH", console::KeyPress{0, 71}, 3},
        {"\x1b[F", console::KeyPress{0, 79}, 3},
        {"\x1bOP", console::KeyPress{0, 59}, 3},
        {"\x1bOS", console::KeyPress{0, 62}, 3},
        {"\x1b[15~", console::KeyPress{0, 63}, 5},
        {"\x1b[21~", console::KeyPress{0, 68}, 5},
        {"\x1b[23~", console::KeyPress{0, 133}, 5},
        {"\x1b[24~", console::KeyPress{0, 134}, 5},
        {"\x1b[2~", console::KeyPress{0, 82}, 4},
        {"\x1b[3~", console::KeyPress{0, 83}, 4},
        {"\x1b[5~", console::KeyPress{0, 73}, 4},
        {"\x1b[6~", console::KeyPress{0, 81}, 4},
        {"\x1b\x1b", console::KeyPress{27, 0}, 1},
        {"é", console::KeyPress{130, 0}, 2},
        {"░", console::KeyPress{176, 0}, 3},
        {"\x1b[99~", std::nullopt, 5},
        {"€", std::nullopt, 3},
        {"ab", console::KeyPress{'a', 0}, 1},
        // With Shift, Ctrl or Alt: the PC's codes of those keys; Shift+arrow is the arrow.
        {"\x1b[1;5A", console::KeyPress{0, 141}, 6},
        {"\x1b[1;3D", console::KeyPress{0, 155}, 6},
        {"\x1b[1;2C", console::KeyPress{0, 77}, 6},
        {"\x1b[1;5H", console::KeyPress{0, 119}, 6},
        {"\x1b[1;2P", console::KeyPress{0, 84}, 6},
        {"\x1b[15;5~", console::KeyPress{0, 98}, 7},
        {"\x1b[24;3~", console::KeyPress{0, 140}, 7},
        {"\x1b[3;5~", console::KeyPress{0, 147}, 6},
        {"\x1bO5S", console::KeyPress{0, 97}, 4},
        // The keypad's application keys are one key each.
        {"\x1bOM", console::KeyPress{13, 0}, 3},
        {"\x1bOk", console::KeyPress{'+', 0}, 3},
        {"\x1bOx", console::KeyPress{0, 72}, 3},
        {"\x1bOq", console::KeyPress{0, 79}, 3},
        {"\x1bOp", console::KeyPress{0, 82}, 3},
        {"\x1bOu", console::KeyPress{0, 76}, 3},
        // Esc with a key is two keys; Alt counts only as the terminal reports it.
        {"\x1bx", console::KeyPress{27, 0}, 1},
        {"\x1b"
         "1",
         console::KeyPress{27, 0}, 1},
        {"\x1b[120;3u", console::KeyPress{0, 45}, 8},
        {"\x1b[27;3;49~", console::KeyPress{0, 120}, 10},
        {"\x1b[99;5u", console::KeyPress{3, 0}, 7},
        {"\x1b[27u", console::KeyPress{27, 0}, 5},
    };
    for (const auto& c : cases) {
        const console::DecodedKey decoded = console::DecodeTerminalKey(c.bytes, true);
        // Both sides fall back to the same default key, so this line alone cannot tell a missing
        // key from a default one; the has_value check below does. The message leaves out the first
        // byte, mostly an Esc that would upset the terminal, and substr(1) needs every case to
        // hold at least one byte.
        EXPECT_EQ(decoded.key.value_or(none), c.key.value_or(none))
            << "bytes of length " << c.bytes.size() << ": " << c.bytes.substr(1);
        EXPECT_EQ(decoded.key.has_value(), c.key.has_value());
        EXPECT_EQ(decoded.length, c.length) << c.bytes.substr(1);
    }
}

TEST(DecodeTerminalKey, TheStartOfASequenceWaitsForMoreBytes) {
    for (const std::string start : {"\x1b", "\x1b[", "\x1b[1", "\xc3"}) {
        // Length 0 means undecided: the caller keeps the bytes and tries again with more. "\xc3"
        // belongs here because it opens a two-byte UTF-8 character.
        EXPECT_EQ(console::DecodeTerminalKey(start, false).length, 0u) << start.size();
    }
    // No more bytes are coming: a lone Esc is the Esc key.
    EXPECT_EQ(console::DecodeTerminalKey("\x1b[", true).key, (console::KeyPress{27, 0}));
    // Only the Esc is used up, so the "[" stays behind as a key of its own.
    EXPECT_EQ(console::DecodeTerminalKey("\x1b[", true).length, 1u);
}

}  // namespace
}  // namespace velmorak::testing
