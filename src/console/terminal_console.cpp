// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_console.h"

#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/code_page_437.h"
#include "console/scripted_console.h"
#include "console/stop_signals.h"
#include "console/terminal_keys.h"
#include "console/terminal_look.h"
#include "console/terminal_restore.h"

// The one place of the program that includes curses (last: it defines many macros).
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace velmorak::console {

namespace {

// The curses colour of each PC colour 0-7 (the PC counts blue, green, cyan, red, the
// terminal red, green, yellow, blue).
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Screen display at most this often between key waits and transition steps.
constexpr double kShowInterval = 1.0 / 30;
// The keyboard is looked at no more often than this at step boundaries.
constexpr double kPollInterval = 0.005;

constexpr int kEscapeDelayMilliseconds = 25;
// A wait for a key without end looks at the stop signals this often.
constexpr int kWaitSliceMilliseconds = 200;

// The terminal's modifier parameter (1 none, 2 Shift, 3 Alt, 5 Ctrl ...) of each group of
// twelve function keys that curses counts from F1: F13 is Shift+F1, F25 Ctrl+F1, F49 Alt+F1.
constexpr std::array<int, 6> kFunctionKeyModifiers = {1, 2, 5, 6, 3, 4};

// The PC scan code of a curses function key, or 0.
uint8_t ScanOfCursesKey(wint_t key) {
    const auto first = static_cast<wint_t>(KEY_F(1));
    if (key >= first && key < first + 12 * kFunctionKeyModifiers.size()) {
        const wint_t number = (key - first) % 12;
        const uint8_t plain = number < 10    ? static_cast<uint8_t>(scan::kF1 + number)
                              : number == 10 ? scan::kF11
                                             : scan::kF12;
        return ModifiedScanCode(plain, kFunctionKeyModifiers[(key - first) / 12]);
    }
    // clang-format off
    switch (key) {
        case KEY_HOME: case KEY_A1: case KEY_SHOME: return scan::kHome;
        case KEY_UP: case KEY_SR: return scan::kUp;
        case KEY_PPAGE: case KEY_A3: case KEY_SPREVIOUS: return scan::kPageUp;
        case KEY_LEFT: case KEY_SLEFT: return scan::kLeft;
        case KEY_B2: return scan::kKeypadCentre;
        case KEY_RIGHT: case KEY_SRIGHT: return scan::kRight;
        case KEY_END: case KEY_C1: case KEY_SEND: return scan::kEnd;
        case KEY_DOWN: case KEY_SF: return scan::kDown;
        case KEY_NPAGE: case KEY_C3: case KEY_SNEXT: return scan::kPageDown;
        case KEY_IC: case KEY_SIC: return scan::kInsert;
        case KEY_DC: case KEY_SDC: return scan::kDelete;
        case KEY_BTAB: return 15;
        default: return 0;
    }
    // clang-format on
}

// A key of curses's own: the resize is not one; the keys the terminal's description adds
// (Ctrl+Up as "kUP5", the keypad's signs) are known by their names.
std::optional<KeyPress> KeyOfCursesCode(wint_t key) {
    if (key == KEY_ENTER) return KeyPress{13, 0};
    if (key == KEY_BACKSPACE) return KeyPress{8, 0};
    if (const uint8_t scan = ScanOfCursesKey(key)) return KeyPress{0, scan};
    const char* name = keyname(static_cast<int>(key));
    return name ? KeyOfTerminfoName(name) : std::nullopt;
}

// How each code page 437 character reaches a terminal that cannot show Unicode.
struct NarrowGlyph {
    chtype line_drawing = 0;   // a character of the terminal's line-drawing set, or 0
    wchar_t character = L' ';  // otherwise this character of the locale's set
    bool exact = false;        // the glyph itself, not a stand-in (a line drawn as the set has it)
};

double Now() { return SystemClock().MonotonicSeconds(); }

class TerminalConsole final : public ConsoleDevice {
public:
    explicit TerminalConsole(TerminalKeys keys) : keys_(keys) {}
    ~TerminalConsole() override { Close(); }

    // Sets up the terminal; false (with the reason on standard error) when it cannot.
    [[nodiscard]] bool Open();

    void Show(const TextScreen& screen) override {
        if (closed_ || Now() - last_draw_ < kShowInterval) return;
        HandleResize();
        Draw(screen);
    }
    void Refresh(const TextScreen& screen) override {
        if (!closed_) Draw(screen);
    }
    void BeginKeyWait(const TextScreen& screen) override {
        if (!closed_) Draw(screen);
    }
    std::optional<KeyPress> ReadKey(int timeout_ms) override;
    void Bell() override {
        if (!closed_) beep();
    }
    bool Paced() const override { return true; }
    bool Shows(uint8_t character) const override { return utf8_ || narrow_[character].exact; }
    void Close() override;

private:
    void SetUpColours();
    void Draw(const TextScreen& screen);
    void DrawCell(int index, const Cell& cell);
    // Looks at the terminal's size after a resize: a message when it is too small,
    // otherwise the whole screen drawn again.
    void CheckSize();
    // Handles a resize that arrived while no key was read (keys from a pipe).
    void HandleResize();
    // While the terminal is too small, nothing goes on: keys typed meanwhile are dropped
    // with a beep, since nobody can see what they would do, but for the few that leave
    // (q, Esc, Ctrl+C, Ctrl+\) or suspend the program (Ctrl+Z). Ends the run (throws) at a
    // stop signal.
    void HoldWhileTooSmall();
    // Ctrl+Z at the size screen: stops the program as the job of the shell that started it,
    // with the terminal handed back meanwhile.
    void Suspend();
    std::optional<KeyPress> ReadTerminalKey(int timeout_ms);
    // Takes one thing from the terminal within `wait_ms`: a character into the bytes still to
    // be decoded, a key of curses's own, or a resize. False when nothing came.
    bool ReadInput(int wait_ms);
    // Decodes the bytes read into keys; the start of a sequence waits for its rest within
    // the escape delay, and `complete` takes what there is as it stands.
    void DecodeInput(bool complete);
    // The glyphs of a locale whose character set is not UTF-8.
    void SetUpNarrowGlyphs();

    TerminalKeys keys_;
    std::optional<ByteKeySource> pipe_keys_;
    FILE* terminal_input_ = nullptr;  // the terminal's own input when keys come from a pipe
    SCREEN* terminal_ = nullptr;
    bool closed_ = true;
    ColourMode colours_ = ColourMode::None;
    bool too_small_ = false;
    bool utf8_ = true;
    std::array<NarrowGlyph, 256> narrow_{};
    std::string input_bytes_;          // characters read from the terminal, as UTF-8
    std::deque<KeyPress> input_keys_;  // keys decoded and not yet taken
    std::array<Cell, kScreenCells> shown_{};
    bool shown_valid_ = false;
    int shown_cursor_ = -1;
    const TextScreen* last_screen_ = nullptr;
    double last_draw_ = -1;
    double last_poll_ = -1;
};

bool TerminalConsole::Open() {
    // The screen is drawn in the character set of the user's locale.
    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    FILE* input = stdin;
    if (keys_ == TerminalKeys::Pipe) {
        pipe_keys_.emplace(STDIN_FILENO);
        const char* name = ttyname(STDOUT_FILENO);
        terminal_input_ = name ? std::fopen(name, "r") : nullptr;
        if (!terminal_input_) {
            std::fprintf(stderr, "velmorak: cannot open the terminal for reading\n");
            return false;
        }
        input = terminal_input_;
    }
    GuardTerminal(STDOUT_FILENO);
    const char* type = std::getenv("TERM");
    terminal_ = newterm(nullptr, stdout, input);
    if (!terminal_) {
        ReleaseTerminalGuard();
        std::fprintf(stderr, "velmorak: the terminal \"%s\" is not known\n", type ? type : "");
        return false;
    }
    closed_ = false;
    set_term(terminal_);
    const char* cursor_address = tigetstr("cup");
    if (cursor_address == nullptr || cursor_address == reinterpret_cast<char*>(-1)) {
        // Nothing could be drawn in place: the screen would stay blank and still take keys.
        Close();
        std::fprintf(stderr, "velmorak: the terminal \"%s\" cannot place the cursor, which the screen needs\n",
                     type ? type : "");
        return false;
    }
    std::string leave;
    for (const char* capability : {"rmkx", "rmcup"}) {
        const char* bytes = tigetstr(capability);
        if (bytes != nullptr && bytes != reinterpret_cast<char*>(-1)) leave += bytes;
    }
    SetTerminalLeaveSequence(leave);
    raw();  // Ctrl+C is a key, not a signal
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(kEscapeDelayMilliseconds);
    leaveok(stdscr, FALSE);
    curs_set(1);
    SetUpColours();
    if (!utf8_) SetUpNarrowGlyphs();
    CheckSize();
    return true;
}

void TerminalConsole::SetUpNarrowGlyphs() {
    for (int c = 0; c < 256; ++c) {
        const auto character = static_cast<uint8_t>(c);
        NarrowGlyph& glyph = narrow_[static_cast<size_t>(c)];
        const char32_t unicode = ScreenGlyph(character);
        if (unicode < 128) {
            glyph.character = static_cast<wchar_t>(unicode);
            glyph.exact = true;
            continue;
        }
        if (const auto code = LineDrawingCode(character)) {
            // Where the terminal's description has no such character curses gives an
            // ASCII one of its own; the program's stand-in is the better guess.
            const chtype drawn = NCURSES_ACS(*code);
            if (drawn & A_ALTCHARSET) {
                glyph.line_drawing = drawn;
                continue;
            }
        }
        std::mbstate_t state{};
        char bytes[MB_LEN_MAX];
        const bool shown = std::wcrtomb(bytes, static_cast<wchar_t>(unicode), &state) != static_cast<size_t>(-1);
        glyph.character = shown ? static_cast<wchar_t>(unicode) : static_cast<wchar_t>(AsciiStandIn(character));
        glyph.exact = shown;
    }
}

void TerminalConsole::SetUpColours() {
    colours_ = ColourMode::None;
    if (ColoursRefused(std::getenv("NO_COLOR"))) {
        // The terminal's own colours throughout: no colour is ever set.
        colours_ = ColourMode::Plain;
        return;
    }
    if (!has_colors() || start_color() != OK) return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int foregrounds = (COLORS >= 16 && COLOR_PAIRS >= 128) ? 16 : 8;
    if (COLORS < 8 || COLOR_PAIRS < 64) return;
    for (int fg = 0; fg < foregrounds; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
            const short pair = PairOf(fg, bg);
            if (pair == 0) continue;
            init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
        }
    }
    colours_ = foregrounds == 16 ? ColourMode::Sixteen : ColourMode::Eight;
}

void TerminalConsole::DrawCell(int index, const Cell& cell) {
    const CellLook look = LookOfAttribute(cell.attribute, colours_);
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.reverse) attributes |= A_REVERSE;
    if (look.blink) attributes |= A_BLINK;
    const short pair = look.pair;
    const int row = index / kScreenColumns;
    const int column = index % kScreenColumns;
    wchar_t glyph[2] = {static_cast<wchar_t>(ScreenGlyph(cell.character)), 0};
    if (!utf8_) {
        const NarrowGlyph& narrow = narrow_[cell.character];
        if (narrow.line_drawing != 0) {
            mvwaddch(stdscr, row, column, narrow.line_drawing | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
            return;
        }
        glyph[0] = narrow.character;
    }
    cchar_t shown{};
    setcchar(&shown, glyph, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &shown);
}

void TerminalConsole::Draw(const TextScreen& screen) {
    last_screen_ = &screen;
    last_draw_ = Now();
    if (too_small_) return;
    const auto& cells = screen.Cells();
    bool changed = false;
    for (int i = 0; i < kScreenCells; ++i) {
        if (shown_valid_ && shown_[static_cast<size_t>(i)] == cells[static_cast<size_t>(i)]) continue;
        DrawCell(i, cells[static_cast<size_t>(i)]);
        shown_[static_cast<size_t>(i)] = cells[static_cast<size_t>(i)];
        changed = true;
    }
    shown_valid_ = true;
    const int cursor = TextScreen::Index(screen.CursorRow(), screen.CursorColumn());
    if (!changed && cursor == shown_cursor_) return;
    shown_cursor_ = cursor;
    wmove(stdscr, screen.CursorRow() - 1, screen.CursorColumn() - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalConsole::CheckSize() {
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    werase(stdscr);
    shown_valid_ = false;
    shown_cursor_ = -1;
    too_small_ = rows < kScreenRows || columns < kScreenColumns;
    if (too_small_) {
        char first[64];
        std::snprintf(first, sizeof first, "velmorak needs 80 x 25 (this is %d x %d)", columns, rows);
        const std::string_view lines[] = {
            first,
            "To get 25 rows: resize -s 25 80, or an",
            "xterm -geometry 80x25, or in tmux the",
            "status line off (tmux set status off).",
            "Keys typed until then are dropped;",
            "q quits, Ctrl+Z suspends the program.",
        };
        wattrset(stdscr, A_NORMAL);
        for (int line = 0; line < rows && line < static_cast<int>(std::size(lines)); ++line) {
            const std::string_view text = lines[line];
            mvwaddnstr(stdscr, line, 0, text.data(), std::min(static_cast<int>(text.size()), columns));
        }
        curs_set(0);
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
    curs_set(1);
    clearok(curscr, TRUE);
    if (last_screen_) Draw(*last_screen_);
}

void TerminalConsole::HandleResize() {
    if (keys_ != TerminalKeys::Pipe) return;
    // The terminal's own keys are not the program's: only a resize is taken from them.
    wtimeout(stdscr, 0);
    wint_t key = 0;
    int kind;
    while ((kind = wget_wch(stdscr, &key)) != ERR) {
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) CheckSize();
    }
}

void TerminalConsole::HoldWhileTooSmall() {
    if (!too_small_) return;
    // What was typed before the terminal shrank was typed unseen.
    input_bytes_.clear();
    input_keys_.clear();
    bool dropped = false;
    while (too_small_ && !closed_ && PendingStopSignal() == 0) {
        if (!ReadInput(dropped ? 0 : kWaitSliceMilliseconds)) {
            // One beep for what came in one go (an escape sequence is several characters).
            if (dropped && keys_ == TerminalKeys::Terminal) beep();
            dropped = false;
            continue;
        }
        if (!too_small_) break;
        dropped = dropped || !input_bytes_.empty() || !input_keys_.empty();
        DecodeInput(false);
        while (too_small_ && !input_keys_.empty() && PendingStopSignal() == 0) {
            const KeyPress key = input_keys_.front();
            input_keys_.pop_front();
            switch (SizeScreenAction(key)) {
                case SizeScreenKey::Dropped: break;
                case SizeScreenKey::Quit: throw LeftByUser();
                case SizeScreenKey::Interrupt: RecordStopSignal(SIGINT); break;
                case SizeScreenKey::QuitSignal: RecordStopSignal(SIGQUIT); break;
                case SizeScreenKey::Suspend:
                    Suspend();
                    dropped = false;
                    break;
            }
        }
    }
    // Typed while the terminal was too small, the rest is dropped as well.
    input_bytes_.clear();
    input_keys_.clear();
    // A stop signal, from the keys above or from elsewhere, ends the run here.
    StopIfSignalled();
}

void TerminalConsole::Suspend() {
    struct sigaction previous {};
    // Without job control (the signal ignored) nothing can take the program over.
    if (sigaction(SIGTSTP, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    // The shell gets its terminal in its own modes, on the normal screen.
    endwin();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &previous);
    raise(SIGTSTP);
    // Continued: the program's modes and screen come back with the next update.
    sigaction(SIGTSTP, &previous, nullptr);
    clearok(curscr, TRUE);
    CheckSize();
}

bool TerminalConsole::ReadInput(int wait_ms) {
    wtimeout(stdscr, wait_ms);
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES) {
        if (key == KEY_RESIZE) {
            CheckSize();
            return true;
        }
        DecodeInput(true);
        if (const auto press = KeyOfCursesCode(key)) input_keys_.push_back(*press);
        return true;
    }
    // As UTF-8, whatever the locale: the decoder knows the PC's characters by their Unicode.
    const auto c = static_cast<char32_t>(key);
    if (c < 0x80) {
        input_bytes_ += static_cast<char>(c);
    } else if (c < 0x800) {
        input_bytes_ += static_cast<char>(0xC0 | (c >> 6));
        input_bytes_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        input_bytes_ += static_cast<char>(0xE0 | (c >> 12));
        input_bytes_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        input_bytes_ += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

void TerminalConsole::DecodeInput(bool complete) {
    while (!input_bytes_.empty()) {
        DecodedKey decoded = DecodeTerminalKey(input_bytes_, complete);
        if (decoded.length == 0) {
            // The start of a sequence: its rest comes in the same burst, or it is complete.
            if (ReadInput(kEscapeDelayMilliseconds)) continue;
            decoded = DecodeTerminalKey(input_bytes_, true);
        }
        input_bytes_.erase(0, decoded.length);
        if (decoded.key) input_keys_.push_back(*decoded.key);
    }
}

std::optional<KeyPress> TerminalConsole::ReadTerminalKey(int timeout_ms) {
    const double deadline = timeout_ms > 0 ? Now() + timeout_ms / 1000.0 : 0;
    for (;;) {
        HoldWhileTooSmall();
        DecodeInput(false);
        if (!input_keys_.empty() && !too_small_) {
            const KeyPress press = input_keys_.front();
            input_keys_.pop_front();
            return press;
        }
        int wait = timeout_ms < 0 ? kWaitSliceMilliseconds : 0;
        if (timeout_ms > 0) wait = std::max(0, static_cast<int>((deadline - Now()) * 1000));
        if (ReadInput(wait)) continue;
        // A stop signal ends the wait; the caller ends the run.
        if (timeout_ms < 0 && PendingStopSignal() == 0) continue;
        return std::nullopt;
    }
}

std::optional<KeyPress> TerminalConsole::ReadKey(int timeout_ms) {
    if (closed_) {
        if (timeout_ms == 0) return std::nullopt;
        throw InputExhausted();
    }
    if (keys_ == TerminalKeys::Pipe) {
        HandleResize();
        HoldWhileTooSmall();
        if (timeout_ms == 0) return std::nullopt;
        return pipe_keys_->ReadKey();
    }
    if (timeout_ms == 0) {
        // Step boundaries come in fast runs during a transfer; a look every few ms is enough.
        const double now = Now();
        if (now - last_poll_ < kPollInterval && !too_small_) return std::nullopt;
        last_poll_ = now;
    }
    return ReadTerminalKey(timeout_ms);
}

void TerminalConsole::Close() {
    if (closed_) return;
    // What the program leaves (the cleared screen of the exit) is shown, then the terminal
    // is handed back: its modes and the normal screen.
    if (last_screen_) Draw(*last_screen_);
    endwin();
    closed_ = true;
    delscreen(terminal_);
    terminal_ = nullptr;
    ReleaseTerminalGuard();
    if (terminal_input_) std::fclose(terminal_input_);
    terminal_input_ = nullptr;
    std::fflush(stdout);
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsole(TerminalKeys keys) {
    auto console = std::make_unique<TerminalConsole>(keys);
    if (!console->Open()) return nullptr;
    return console;
}

}  // namespace velmorak::console
