// SPDX-License-Identifier: GPL-3.0-or-later
// The program in a real terminal: a tmux pane of 80 x 25 shows the title, the menu and the
// help, and after key 9 the shell in the pane takes commands again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace velmorak::testing {
namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Row `row` (from 1) of a captured pane.
std::string PaneRow(const std::string& pane, int row) {
    size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r) {
        start = pane.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return pane.substr(start, pane.find('\n', start) - start);
}

// Some SGR sequence of a captured pane sets a colour (tmux writes 39 and 49, the default
// colours, of its own).
bool SetsAColour(const std::string& captured) {
    for (size_t at = captured.find("\x1b["); at != std::string::npos; at = captured.find("\x1b[", at + 2)) {
        const size_t end = captured.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || captured[end] != 'm') continue;
        const std::string parameters = captured.substr(at + 2, end - at - 2) + ";";
        for (size_t from = 0, semicolon; (semicolon = parameters.find(';', from)) != std::string::npos;
             from = semicolon + 1) {
            if (semicolon == from) continue;
            const int value = std::stoi(parameters.substr(from, semicolon - from));
            if ((value >= 30 && value <= 38) || (value >= 40 && value <= 48) || (value >= 90 && value <= 107))
                return true;
        }
    }
    return false;
}

// A tmux server of the test's own, with one detached session of 80 x 25 running sh.
class TmuxPane {
public:
    TmuxPane() : socket_("velmorak-test-" + std::to_string(getpid())) {
        started_ = RunCommand(Tmux("-f /dev/null new-session -d -x 80 -y 25 -s main sh")) == 0;
    }
    ~TmuxPane() {
        if (started_) RunCommand(Tmux("kill-server") + " 2>/dev/null");
    }
    bool started() const { return started_; }

    void Type(const std::string& text) { RunCommand(Tmux("send-keys -t main -l " + Quoted(text))); }
    void Press(const std::string& key) { RunCommand(Tmux("send-keys -t main " + key)); }
    // Resizes the window and returns once its pane has the new size, so that a program
    // started next reads that size.
    void Resize(int columns, int rows) {
        RunCommand(Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows)));
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        WaitUntil([&](const std::string&) { return Format("#{pane_width}x#{pane_height}") == size; });
    }
    // The value of a tmux format for the pane, such as "#{keypad_flag}".
    std::string Format(const std::string& format) {
        std::string value = CommandOutput(Tmux("display-message -p -t main " + Quoted(format)));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // The pane has rung its bell since it was made.
    bool BellRang() { return Format("#{window_bell_flag}") == "1"; }
    std::string Capture(bool with_colours = false) {
        return CommandOutput(Tmux(std::string("capture-pane -t main -p") + (with_colours ? " -e" : "")));
    }
    // Waits until the pane shows `text`; gives up after a long while so that a hang fails
    // the test instead of blocking it.
    bool WaitFor(const std::string& text) {
        return WaitUntil([&text](const std::string& pane) { return pane.find(text) != std::string::npos; });
    }
    template <typename Condition>
    bool WaitUntil(Condition condition) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            if (condition(Capture())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string Tmux(const std::string& arguments) const { return "tmux -L " + socket_ + " " + arguments; }

    std::string socket_;
    bool started_ = false;
};

class FrontendTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(pane_.started());
    }
    // Starts the program in the pane; its process id goes to a file of the test's own.
    void StartProgram(const std::string& environment = "TERM=screen") {
        pane_.Type("sh -c 'echo $$ > " + drive_ / "pid" + "; exec env " + environment + " " + VELMORAK_BINARY +
                   " D=" + drive_.path().string() + "'; echo EXIT=$?");
        pane_.Press("Enter");
    }
    bool WaitUntilFileHolds(const std::string& path, const std::string& text) {
        return pane_.WaitUntil([&](const std::string&) {
            return CommandOutput("cat " + Quoted(path) + " 2>/dev/null").find(text) != std::string::npos;
        });
    }
    std::string ProgramId() { return CommandOutput("cat " + Quoted(drive_ / "pid")); }
    // The shell takes a command again, with its terminal back in its ordinary modes.
    void ExpectShellUsable() {
        pane_.Type("stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon -e isig | tr '\\n' +; echo usable-$((6 * 7))");
        pane_.Press("Enter");
        EXPECT_TRUE(pane_.WaitFor("isig+icanon+echo+usable-42")) << pane_.Capture();
    }

    ScratchDir drive_;
    TmuxPane pane_;
};

TEST_F(FrontendTerminal, TitleMenuHelpAndTheShellAfterKey9) {
    TmuxPane& pane = pane_;
    StartProgram();
    ASSERT_TRUE(pane.WaitFor("Press any key to continue ...")) << pane.Capture();
    const std::string title = pane.Capture();
    EXPECT_NE(title.find("Beta Version 1.10"), std::string::npos) << title;
    EXPECT_EQ(title.find("EXIT="), std::string::npos) << "the program runs on the alternate screen";
    // The big letters are blanks on a blue background.
    EXPECT_NE(pane.Capture(true).find("44m"), std::string::npos);

    pane.Type("x");
    ASSERT_TRUE(pane.WaitFor("9) Exit")) << pane.Capture();
    EXPECT_NE(pane.Capture().find("    1) Backup  system area to   VELMORAK.SYS"), std::string::npos);
    // The running clock on row 2 from column 29, after the date.
    EXPECT_TRUE(pane.WaitUntil([](const std::string& screen) {
        const std::string row2 = PaneRow(screen, 2);
        return row2.size() > 30 && row2.substr(27, 2) == "  " && (row2.ends_with(" AM") || row2.ends_with(" PM"));
    })) << pane.Capture();

    pane.Type("h");
    ASSERT_TRUE(pane.WaitFor("QUICK START USAGE ADVICE:")) << pane.Capture();
    pane.Press("F1");  // an extended key turns the page too
    ASSERT_TRUE(pane.WaitFor("4) ROOT directory")) << pane.Capture();
    pane.Press("Escape");  // taken by the trap: the page stays, the popup follows the next key
    // Esc and a key within the escape delay would be Alt with that key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pane.Type("b");
    ASSERT_TRUE(pane.WaitFor("Exit proceedure (Y/N) ?")) << pane.Capture();
    pane.Type("n");
    ASSERT_TRUE(pane.WaitFor("then all bets are off!")) << pane.Capture();
    pane.Type("c");
    ASSERT_TRUE(pane.WaitFor("9) Exit")) << pane.Capture();

    // Ctrl+C at the menu is a key like any other: the program stays.
    pane.Press("C-c");
    pane.Type("9");
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Capture();
    EXPECT_EQ(pane.Capture().find("9) Exit"), std::string::npos) << "the normal screen is back";
    ExpectShellUsable();
}

TEST_F(FrontendTerminal, KeyboardOnTheTerminalFramesToAFile) {
    const std::string frames = drive_ / "frames.txt";
    pane_.Type("TERM=screen " + Quoted(VELMORAK_BINARY) + " D=" + Quoted(drive_.path().string()) + " > " +
               Quoted(frames) + "; echo EXIT=$?");
    pane_.Press("Enter");
    // The title's frame is written when its key wait begins.
    ASSERT_TRUE(WaitUntilFileHolds(frames, "Press any key to continue ...")) << pane_.Capture();
    for (const std::string key : {"x", "F1", "h", "Down", "b", "c", "9"}) {
        pane_.Press(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    const std::string written = CommandOutput("cat " + Quoted(frames));
    size_t count = 0;
    for (size_t at = written.find("\n\f\n"); at != std::string::npos; at = written.find("\n\f\n", at + 1)) ++count;
    EXPECT_EQ(count, 7u) << written;  // title, menu, menu after F1, three help pages, menu
    EXPECT_NE(written.find("then all bets are off!"), std::string::npos);
    ExpectShellUsable();
}

TEST_F(FrontendTerminal, KeysFromAPipeScreenOnTheTerminal) {
    pane_.Type("printf 'xh123\\0339' | TERM=screen " + Quoted(VELMORAK_BINARY) +
               " D=" + Quoted(drive_.path().string()) + "; echo EXIT=$?");
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    pane_.Type("printf 'x' | TERM=screen " + Quoted(VELMORAK_BINARY) + " D=" + Quoted(drive_.path().string()) +
               "; echo STATUS=$?");
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("STATUS=2")) << pane_.Capture();
    ExpectShellUsable();
}

TEST_F(FrontendTerminal, TooSmallTerminalHoldsTheKeysUntilItIsLargeAgain) {
    StartProgram();
    ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
    pane_.Type("x");
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    ASSERT_FALSE(pane_.BellRang());
    pane_.Resize(60, 20);
    ASSERT_TRUE(pane_.WaitFor("velmorak needs 80 x 25 (this is 60 x 20)")) << pane_.Capture();
    EXPECT_NE(pane_.Capture().find("resize -s 25 80"), std::string::npos) << pane_.Capture();
    // Typed unseen: dropped with a beep, never acted on.
    pane_.Type("1");
    ASSERT_TRUE(pane_.WaitUntil([this](const std::string&) { return pane_.BellRang(); }));
    pane_.Resize(80, 25);
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    EXPECT_EQ(pane_.Capture().find("needs 80 x 25"), std::string::npos);
    // Whole again: the keys work.
    pane_.Type("h");
    ASSERT_TRUE(pane_.WaitFor("QUICK START USAGE ADVICE:")) << pane_.Capture();
    EXPECT_EQ(pane_.Capture().find("Source drive letter"), std::string::npos);
    pane_.Type("abc9");
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
}

TEST_F(FrontendTerminal, SizeScreenLeavesOnItsKeysAtStartUpAndLater) {
    struct Case {
        std::string key;
        bool at_start;  // the terminal too small from the start, or made so at the menu
        std::string status;
    };
    // q and Esc leave as key 9 does; Ctrl+C and Ctrl+\ as SIGINT and SIGQUIT would.
    const Case cases[] = {{"q", true, "0"},      {"Escape", false, "0"}, {"C-c", true, "130"},
                          {"C-c", false, "130"}, {"C-\\", false, "131"}, {"Q", false, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + (c.at_start ? " at start-up" : " at the menu"));
        pane_.Type("clear");
        pane_.Press("Enter");
        // The size screen of the case before is gone before this case looks for its own.
        ASSERT_TRUE(pane_.WaitUntil([](const std::string& pane) {
            return pane.find("velmorak needs 80 x 25") == std::string::npos;
        })) << pane_.Capture();
        if (c.at_start) pane_.Resize(80, 24);
        // bash reports a child that died of a signal by its status (128 + N), dumping no core.
        pane_.Type("bash -c 'ulimit -c 0; TERM=screen " + std::string(VELMORAK_BINARY) +
                   " D=" + drive_.path().string() + "; echo STATUS=$?'");
        pane_.Press("Enter");
        if (!c.at_start) {
            ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
            pane_.Type("x");
            ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
            pane_.Resize(80, 24);
        }
        ASSERT_TRUE(pane_.WaitFor("velmorak needs 80 x 25 (this is 80 x 24)")) << pane_.Capture();
        EXPECT_NE(pane_.Capture().find("q quits, Ctrl+Z suspends the program."), std::string::npos) << pane_.Capture();
        pane_.Press(c.key);
        EXPECT_TRUE(pane_.WaitFor("STATUS=" + c.status + "\n")) << pane_.Capture();
        pane_.Resize(80, 25);
        ExpectShellUsable();
    }
}

TEST_F(FrontendTerminal, CtrlZAtTheSizeScreenSuspendsTheProgramUntilTheShellContinuesIt) {
    pane_.Resize(80, 24);
    // The pane's interactive shell has job control.
    pane_.Type("TERM=screen " + Quoted(VELMORAK_BINARY) + " D=" + Quoted(drive_.path().string()));
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("velmorak needs 80 x 25 (this is 80 x 24)")) << pane_.Capture();
    pane_.Press("C-z");
    ASSERT_TRUE(pane_.WaitFor("Stopped")) << pane_.Capture();
    EXPECT_TRUE(pane_.WaitUntil([this](const std::string&) { return pane_.Format("#{alternate_on}") == "0"; }));
    ExpectShellUsable();
    pane_.Type("clear; fg; echo EXIT=$?");
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("velmorak needs 80 x 25 (this is 80 x 24)")) << pane_.Capture();
    pane_.Resize(80, 25);
    ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
    pane_.Type("x");
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    pane_.Type("9");
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    ExpectShellUsable();
}

TEST_F(FrontendTerminal, NoColorSetAndNotEmptyDrawsWithoutColours) {
    struct Case {
        std::string no_color;
        bool colours;
    };
    const Case cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=", true}, {"NO_COLOR=0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no_color);
        pane_.Type("clear");
        pane_.Press("Enter");
        StartProgram("TERM=screen " + c.no_color);
        ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
        const std::string title = pane_.Capture(true);
        EXPECT_EQ(SetsAColour(title), c.colours) << title;
        if (!c.colours) {
            // The big letters' background as reverse video, the bright lines bold.
            EXPECT_NE(title.find("\x1b[7m"), std::string::npos) << title;
            EXPECT_NE(title.find("\x1b[1m"), std::string::npos) << title;
        }
        pane_.Type("x");
        ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
        EXPECT_EQ(SetsAColour(pane_.Capture(true)), c.colours);
        pane_.Type("9");
        ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    }
}

TEST_F(FrontendTerminal, TitleRowsShowAPathAsTheTerminalCan) {
    struct Case {
        std::string locale;
        std::string shown;
    };
    // é in a UTF-8 locale; in plain ASCII a ? each, as for ł everywhere.
    const Case cases[] = {{"LC_ALL=C.UTF-8", "caf\u00e9-?"}, {"LC_ALL=C", "caf?-?"}};
    const std::string folder = drive_ / "caf\u00e9-\u0142";
    ASSERT_EQ(RunCommand("mkdir " + Quoted(folder)), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        pane_.Type("clear");
        pane_.Press("Enter");
        pane_.Type("TERM=screen " + c.locale + " " + Quoted(VELMORAK_BINARY) + " D=" + Quoted(folder) +
                   "; echo EXIT=$?");
        pane_.Press("Enter");
        ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
        EXPECT_EQ(PaneRow(pane_.Capture(), 15), "        D: " + drive_.path().string() + "/" + c.shown + "/")
            << pane_.Capture();
        pane_.Type("x9");
        ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    }
}

TEST_F(FrontendTerminal, TerminalWithoutCursorAddressingIsRefused) {
    pane_.Type("TERM=dumb " + Quoted(VELMORAK_BINARY) + " D=" + Quoted(drive_.path().string()) + "; echo EXIT=$?");
    pane_.Press("Enter");
    ASSERT_TRUE(pane_.WaitFor("EXIT=2")) << pane_.Capture();
    EXPECT_NE(pane_.Capture().find("velmorak: the terminal \"dumb\" cannot place the cursor"), std::string::npos)
        << pane_.Capture();
}

TEST_F(FrontendTerminal, ALocaleWithoutUtf8DrawsWithTheTerminalsLineDrawingSet) {
    struct Case {
        std::string locale;
        std::string drawn;  // character 4, the diamond, as the pane holds it
    };
    // SO and SI around the VT100 letter: the terminal's own set, not UTF-8 bytes.
    const Case cases[] = {{"LC_ALL=C", "\x0e`\x0f"}, {"LC_ALL=C.UTF-8", "\u2666"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        pane_.Type("clear");
        pane_.Press("Enter");
        StartProgram("TERM=screen " + c.locale);
        ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
        pane_.Type("x1");
        ASSERT_TRUE(pane_.WaitFor("Source drive letter ?")) << pane_.Capture();
        pane_.Press("C-d");  // echoed as character 4
        ASSERT_TRUE(pane_.WaitFor("Invalid drive letter")) << pane_.Capture();
        EXPECT_EQ(PaneRow(pane_.Capture(true), 3), " Source drive letter ? " + c.drawn) << pane_.Capture(true);
        pane_.Type("y");
        ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
        pane_.Type("9");
        ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
    }
}

TEST_F(FrontendTerminal, ModifiedAndKeypadKeysAreOneKeyEach) {
    StartProgram();
    ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
    pane_.Type("x");
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    // The help's three pages turned by one key each; a second key would fall to the menu
    // and beep there.
    pane_.Type("h");
    ASSERT_TRUE(pane_.WaitFor("QUICK START USAGE ADVICE:")) << pane_.Capture();
    pane_.Press("C-Right");
    ASSERT_TRUE(pane_.WaitFor("4) ROOT directory")) << pane_.Capture();
    pane_.Press("KP8");  // ESC O x in the keypad's application mode
    ASSERT_TRUE(pane_.WaitFor("then all bets are off!")) << pane_.Capture();
    pane_.Press("M-F1");
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    EXPECT_FALSE(pane_.BellRang());
    // At the menu Ctrl+Up is a key that beeps and starts a new pass ("ESC [ 1 ; 5 A" as
    // six keys would start key 1's backup).
    pane_.Press("C-Up");
    pane_.Type("h");
    ASSERT_TRUE(pane_.WaitFor("QUICK START USAGE ADVICE:")) << pane_.Capture();
    EXPECT_TRUE(pane_.BellRang());
    pane_.Type("abc9");
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
}

TEST_F(FrontendTerminal, EscAndAKeyInOneReadAreTwoKeys) {
    StartProgram();
    ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
    pane_.Press("Escape x");  // Esc ends the title, "x" beeps at the menu
    ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
    EXPECT_TRUE(pane_.WaitUntil([this](const std::string&) { return pane_.BellRang(); }));
    pane_.Type("9");
    ASSERT_TRUE(pane_.WaitFor("EXIT=0")) << pane_.Capture();
}

TEST_F(FrontendTerminal, TerminalRestoredWhenTheProgramIsKilled) {
    struct Case {
        std::string signal;
        bool at_menu;  // killed while the menu waits, or while the title waits
    };
    const Case cases[] = {{"TERM", false}, {"HUP", true}, {"TERM", true},
                          {"SEGV", false}, {"INT", true}, {"QUIT", false}};
    for (const auto& c : cases) {
        pane_.Type("clear");
        pane_.Press("Enter");
        StartProgram();
        ASSERT_TRUE(pane_.WaitFor("Press any key to continue ...")) << pane_.Capture();
        if (c.at_menu) {
            pane_.Type("x");
            ASSERT_TRUE(pane_.WaitFor("9) Exit")) << pane_.Capture();
        }
        std::string program = ProgramId();
        while (!program.empty() && (program.back() == '\n' || program.back() == ' ')) program.pop_back();
        RunCommand("kill -" + c.signal + " " + program);
        // The end of the program is told by its process: the pane's shell may drop the rest
        // of its command line (the EXIT= line) when its child dies of SIGINT.
        ASSERT_TRUE(pane_.WaitUntil([&program](const std::string&) {
            return RunCommand("kill -0 " + program + " 2>/dev/null") != 0;
        })) << c.signal
            << ": the program still runs\n"
            << pane_.Capture();
        // tmux takes the pane's last output and modes in its own time on a busy machine: the
        // normal screen and the ordinary modes must come back, not at one instant.
        EXPECT_TRUE(pane_.WaitUntil([](const std::string& shown) {
            return shown.find("Press any key to continue") == std::string::npos &&
                   shown.find("9) Exit") == std::string::npos;
        })) << c.signal
            << ": the normal screen is back\n"
            << pane_.Capture();
        EXPECT_TRUE(pane_.WaitUntil([this](const std::string&) {
            return pane_.Format("#{alternate_on}#{keypad_cursor_flag}#{keypad_flag}") == "000";
        })) << c.signal
            << ": " << pane_.Format("#{alternate_on}#{keypad_cursor_flag}#{keypad_flag}");
        ExpectShellUsable();
    }
}

}  // namespace
}  // namespace velmorak::testing
