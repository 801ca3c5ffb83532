#include "platform/terminal_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/code_page_437.h"
#include "platform/scripted_console.h"
#include "platform/stop_signals.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_restore.h"

// The one place of the program that includes curses (last: it defines many macros).
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace velmorak::platform {

namespace {

// How the PC's 16 colours reach the terminal.
enum class ColourMode {
    Sixteen,  // 16 foreground and 8 background colours
    Eight,    // bright foregrounds as bold
    None,     // reverse video for a coloured background, bold for bright
};

// The curses colour of each PC colour 0-7 (the PC counts blue, green, cyan, red, the
// terminal red, green, yellow, blue).
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a foreground 0-15 (0-7 in eight-colour mode) on a background 0-7. Light
// grey on black is pair 0, the terminal's default pair; black on black takes its number.
short PairOf(int foreground, int background) {
    const int number = foreground * 8 + background;
    constexpr int kGreyOnBlack = 7 * 8;
    if (number == kGreyOnBlack) return 0;
    if (number == 0) return kGreyOnBlack;
    return static_cast<short>(number);
}

// Screen display at most this often between key waits and transition steps.
constexpr double kShowInterval = 1.0 / 30;
// The keyboard is looked at no more often than this at step boundaries.
constexpr double kPollInterval = 0.005;

constexpr int kEscapeDelayMilliseconds = 25;
// A wait for a key without end looks at the stop signals this often.
constexpr int kWaitSliceMilliseconds = 200;

// The PC scan code of a curses function key, or 0.
uint8_t ScanOfCursesKey(wint_t key) {
    if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10)))
        return static_cast<uint8_t>(scan::kF1 + (key - KEY_F(1)));
    if (key >= static_cast<wint_t>(KEY_F(13)) && key <= static_cast<wint_t>(KEY_F(22)))
        return static_cast<uint8_t>(84 + (key - KEY_F(13)));  // Shift+F1 to Shift+F10
    switch (key) {
        case KEY_F(11): return scan::kF11;
        case KEY_F(12): return scan::kF12;
        case KEY_F(23): return 135;
        case KEY_F(24): return 136;
        case KEY_HOME: case KEY_A1: return scan::kHome;
        case KEY_UP: return scan::kUp;
        case KEY_PPAGE: case KEY_A3: return scan::kPageUp;
        case KEY_LEFT: return scan::kLeft;
        case KEY_B2: return 76;
        case KEY_RIGHT: return scan::kRight;
        case KEY_END: case KEY_C1: return scan::kEnd;
        case KEY_DOWN: return scan::kDown;
        case KEY_NPAGE: case KEY_C3: return scan::kPageDown;
        case KEY_IC: return scan::kInsert;
        case KEY_DC: return scan::kDelete;
        case KEY_BTAB: return 15;
        default: return 0;
    }
}

double Now() { return SystemClock().MonotonicSeconds(); }

class TerminalConsole final : public ConsoleDevice {
public:
    explicit TerminalConsole(TerminalKeys keys) : keys_(keys) {}
    ~TerminalConsole() override { Close(); }

    // Sets up the terminal; false (with the reason on standard error) when it cannot.
    bool Open();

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
    std::optional<KeyPress> ReadTerminalKey(int timeout_ms);
    std::optional<KeyPress> DecodeCharacter(wint_t character);

    TerminalKeys keys_;
    std::optional<ByteKeySource> pipe_keys_;
    FILE* terminal_input_ = nullptr;  // the terminal's own input when keys come from a pipe
    SCREEN* terminal_ = nullptr;
    bool closed_ = true;
    ColourMode colours_ = ColourMode::None;
    bool too_small_ = false;
    std::array<Cell, kScreenCells> shown_{};
    bool shown_valid_ = false;
    int shown_cursor_ = -1;
    const TextScreen* last_screen_ = nullptr;
    double last_draw_ = -1;
    double last_poll_ = -1;
};

bool TerminalConsole::Open() {
    // The glyphs need a UTF-8 locale; a terminal set to another one still gets them.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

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
    GuardTerminal(STDOUT_FILENO, true);
    terminal_ = newterm(nullptr, stdout, input);
    if (!terminal_) {
        ReleaseTerminalGuard();
        std::fprintf(stderr, "velmorak: the terminal \"%s\" is not known\n", getenv("TERM") ? getenv("TERM") : "");
        return false;
    }
    closed_ = false;
    set_term(terminal_);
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
    CheckSize();
    return true;
}

void TerminalConsole::SetUpColours() {
    colours_ = ColourMode::None;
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
    const int foreground = cell.attribute & 15;
    const int background = (cell.attribute >> 4) & 7;
    attr_t attributes = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colours_) {
        case ColourMode::Sixteen:
            pair = PairOf(foreground, background);
            break;
        case ColourMode::Eight:
            pair = PairOf(foreground & 7, background);
            if (foreground & 8) attributes |= A_BOLD;
            break;
        case ColourMode::None:
            if (background != 0) attributes |= A_REVERSE;
            if (foreground & 8) attributes |= A_BOLD;
            break;
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(ScreenGlyph(cell.character)), 0};
    cchar_t shown{};
    setcchar(&shown, glyph, attributes, pair, nullptr);
    mvwadd_wch(stdscr, index / kScreenColumns, index % kScreenColumns, &shown);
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
        char message[120];
        std::snprintf(message, sizeof message,
                      "velmorak needs 80 x 25 (this is %d x %d)",
                      columns, rows);
        wattrset(stdscr, A_NORMAL);
        mvwaddnstr(stdscr, 0, 0, message, columns > 0 ? columns : 0);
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

std::optional<KeyPress> TerminalConsole::DecodeCharacter(wint_t character) {
    if (character == 27) {
        // Esc and a key within the escape delay: Alt with that key.
        wtimeout(stdscr, 0);
        wint_t next = 0;
        const int kind = wget_wch(stdscr, &next);
        if (kind == OK && next > 32 && next < 127) {
            if (const auto alt = AltScanCode(static_cast<char>(next))) return KeyPress{0, *alt};
            return KeyPress{static_cast<uint8_t>(next), 0};
        }
        if (kind != ERR) unget_wch(static_cast<wchar_t>(next));
        return KeyPress{27, 0};
    }
    if (character == '\n' || character == '\r') return KeyPress{13, 0};
    if (character == 127) return KeyPress{8, 0};
    if (character == 0) return KeyPress{0, 3};
    if (character < 128) return KeyPress{static_cast<uint8_t>(character), 0};
    if (const auto code = CharacterOfGlyph(static_cast<char32_t>(character))) return KeyPress{*code, 0};
    return std::nullopt;
}

std::optional<KeyPress> TerminalConsole::ReadTerminalKey(int timeout_ms) {
    const double deadline = timeout_ms > 0 ? Now() + timeout_ms / 1000.0 : 0;
    for (;;) {
        int wait = timeout_ms < 0 ? kWaitSliceMilliseconds : timeout_ms;
        if (timeout_ms > 0) {
            wait = static_cast<int>((deadline - Now()) * 1000);
            if (wait < 0) wait = 0;
        }
        wtimeout(stdscr, wait);
        wint_t key = 0;
        const int kind = wget_wch(stdscr, &key);
        if (kind == ERR) {
            // A stop signal ends the wait; the caller ends the run.
            if (timeout_ms < 0 && PendingStopSignal() == 0) continue;
            return std::nullopt;
        }
        std::optional<KeyPress> press;
        if (kind == KEY_CODE_YES) {
            if (key == KEY_RESIZE) {
                CheckSize();
            } else if (key == KEY_ENTER) {
                press = KeyPress{13, 0};
            } else if (key == KEY_BACKSPACE) {
                press = KeyPress{8, 0};
            } else if (const uint8_t scan = ScanOfCursesKey(key)) {
                press = KeyPress{0, scan};
            }
        } else {
            press = DecodeCharacter(key);
        }
        if (press) return press;
        if (timeout_ms == 0) return std::nullopt;
        if (timeout_ms > 0 && Now() >= deadline) return std::nullopt;
    }
}

std::optional<KeyPress> TerminalConsole::ReadKey(int timeout_ms) {
    if (closed_) {
        if (timeout_ms == 0) return std::nullopt;
        throw InputExhausted();
    }
    if (keys_ == TerminalKeys::Pipe) {
        HandleResize();
        if (timeout_ms == 0) return std::nullopt;
        return pipe_keys_->ReadKey();
    }
    if (timeout_ms == 0) {
        // Step boundaries come in fast runs during a transfer; a look every few ms is enough.
        const double now = Now();
        if (now - last_poll_ < kPollInterval) return std::nullopt;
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

}  // namespace velmorak::platform
