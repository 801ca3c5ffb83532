// SPDX-License-Identifier: GPL-3.0-or-later
// The interrupt keys and the resume protocol, with presses injected at chosen polls of the
// keyboard: abandoning, resuming with the screen whole, presses while a popup waits.
#include <gtest/gtest.h>

#include <string>

#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

using console::KeyPress;
using testing::RowText;
using testing::ScopedTestConsole;

// Follows an interrupt press from the poll that catches it to the popup and its outcome. The
// fixture draws a known screen, saves it and arms the keys; RunOperation then takes five steps
// under a resume point, calling ServicePendingEvents before each. InjectAtPoll picks the boundary
// at which the press arrives, and the script supplies the answers. The tests judge the result by
// the steps done, the releases, the bells, the screens seen at key waits and the screen left
// behind.
const KeyPress kEsc{console::kEscape, 0};
const KeyPress kCtrlC{console::kControlC, 0};
const std::string kPopup = "Exit proceedure (Y/N) ?";

// Counts the releases of what an operation holds (its buffers, its image file).
struct HeldResource {
    int* releases;
    // Runs on a normal end and on unwinding alike, so a run that leaves by either way counts one
    // release.
    ~HeldResource() { ++*releases; }
};

class InterruptKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetUpInterruptKeys();
        ui::ArmInterruptKeys();
        // Row 24 as an operation left it, the cells after the popup text included.
        console::TextScreen& screen = console::Screen();
        screen.GotoRowColumn(24, 1);
        screen.SetColour(7, 1);
        // Fills columns 1 to 72, so the popup in columns 28 to 50 has operation text on both sides
        // and covers some of it.
        screen.Print(std::string(20, '.') + "operation text on row 24 that runs past column 56...");
        // Cursor and colour now differ from those row 24 was drawn with, so a popup that fails to
        // put them back is noticed.
        screen.GotoRowColumn(3, 3);
        screen.SetColour(15, 0);
        before_ = screen;
    }
    void TearDown() override {
        ui::DisarmInterruptKeys();
        console::SetKeyTrap({});
    }

    // An operation of five steps with a step boundary before each.
    void RunOperation() {
        ui::SetResumePoint([this] {
            // Held inside the callable, so that abandoning the operation has to unwind through it.
            HeldResource buffer{&releases_};
            for (int step = 1; step <= 5; ++step) {
                ui::ServicePendingEvents();
                // Set after the boundary, so a press answered with "Y" there leaves the number of
                // the step before.
                steps_done_ = step;
            }
        });
    }

    void ExpectScreenWhole() {
        EXPECT_EQ(console::Screen().Cells(), before_.Cells()) << testing::ScreenText(console::Screen());
        EXPECT_EQ(console::Screen().CursorRow(), 3);
        EXPECT_EQ(console::Screen().CursorColumn(), 3);
        // Colour 15 on 0, as SetUp set it last; the background is the high half of the byte.
        EXPECT_EQ(console::Screen().Attribute(), 0x0F);
    }

    static void ExpectPopup(const console::TextScreen& screen) {
        // Index 27 of the row text is column 28, as columns count from 1.
        EXPECT_EQ(RowText(screen, 24).substr(27, 23), kPopup);
        for (int column = 28; column <= 50; ++column) EXPECT_EQ(screen.At(24, column).attribute, 0x70);
        // The cell right after the popup keeps the operation's colour, 7 on 1.
        EXPECT_EQ(screen.At(24, 51).attribute, 0x17);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the keys are armed and
    // disarmed with the test console in place.
    ScopedTestConsole console_;
    console::TextScreen before_;
    int steps_done_ = 0;
    int releases_ = 0;
};

TEST_F(InterruptKeysTest, YesAbandonsAtTheStepBoundaryAndReleasesTheOperation) {
    for (const KeyPress trap : {kEsc, kCtrlC}) {
        for (const char* answer : {"y", "Y"}) {
            steps_done_ = releases_ = 0;
            console::Screen() = before_;
            *console_ = testing::TestConsole(answer);
            // The third poll is the boundary before step 3, so steps 1 and 2 are done when the
            // popup opens.
            console_->InjectAtPoll(3, trap);
            RunOperation();
            EXPECT_EQ(steps_done_, 2) << answer;
            EXPECT_EQ(releases_, 1);
            EXPECT_EQ(console_->Bells(), 1);
            ASSERT_EQ(console_->Waits().size(), 1u);
            ExpectPopup(console_->Waits()[0]);
            ExpectScreenWhole();
            ui::ArmInterruptKeys();
        }
    }
}

TEST_F(InterruptKeysTest, AnyOtherAnswerResumesWithTheScreenWhole) {
    // The last answer is an extended key, a zero byte and a scan code; its length is given because
    // the literal would otherwise end at the zero.
    const std::string answers[] = {"n", "N", "\r", " ", "x", std::string("\0;", 2)};
    for (const auto& answer : answers) {
        steps_done_ = releases_ = 0;
        console::Screen() = before_;
        *console_ = testing::TestConsole(answer);
        console_->InjectAtPoll(2, kCtrlC);
        RunOperation();
        EXPECT_EQ(steps_done_, 5) << "answer " << static_cast<int>(answer[0]);
        EXPECT_EQ(releases_, 1);
        // The extended key must go as one answer, with both of its bytes taken.
        EXPECT_EQ(console_->KeysLeft(), 0u);
        ExpectScreenWhole();
        ui::ArmInterruptKeys();
    }
}

TEST_F(InterruptKeysTest, APressDuringAKeyWaitIsConsumedAndThePopupFollows) {
    *console_ = testing::TestConsole("\x1bkn");
    KeyPress taken;
    ui::SetResumePoint([&] {
        // The wait meets the Esc first, swallows it and returns the "k". The popup opens at the
        // boundary below and takes the "n".
        taken = console::WaitKey();
        ui::ServicePendingEvents();
        steps_done_ = 1;
    });
    EXPECT_EQ(taken, (KeyPress{'k', 0}));
    EXPECT_EQ(steps_done_, 1);
    ASSERT_EQ(console_->Waits().size(), 2u);  // the operation's wait, then the popup
    ExpectPopup(console_->Waits()[1]);
    EXPECT_EQ(console_->Bells(), 1);
}

TEST_F(InterruptKeysTest, SecondPressOfTheSameKeyOpensThePopupAgainAfterIt) {
    *console_ = testing::TestConsole("\x1bnn");
    // This Esc opens the first popup. The Esc in the script arrives while that one waits, the
    // first "n" closes it, and the second "n" answers the popup that follows.
    console_->InjectAtPoll(1, kEsc);
    RunOperation();
    EXPECT_EQ(steps_done_, 5);
    EXPECT_EQ(console_->Bells(), 2);
    ASSERT_EQ(console_->Waits().size(), 2u);
    ExpectPopup(console_->Waits()[1]);
    EXPECT_EQ(console_->KeysLeft(), 0u);
    ExpectScreenWhole();
}

TEST_F(InterruptKeysTest, SecondPressThenYesAbandonsWithoutAnotherPopup) {
    *console_ = testing::TestConsole("\x1by");
    // The scripted Esc is still pending when "y" abandons the operation, and it must not open a
    // popup of its own: one wait in all.
    console_->InjectAtPoll(1, kEsc);
    RunOperation();
    EXPECT_EQ(steps_done_, 0);
    EXPECT_EQ(console_->Waits().size(), 1u);
}

TEST_F(InterruptKeysTest, OtherKeyOpensANestedPopupBeforeTheFirstIsRemoved) {
    struct Case {
        std::string keys;
        int steps_done;
        bool screen_whole;  // a "Y" to the nested popup jumps before the first is removed
    };
    // Typed during the first popup: Ctrl+C, then the first answer, then the nested answer.
    const Case cases[] = {
        {"\x03nn", 5, true},
        {"\x03yn", 0, true},  // the first "Y" still abandons once the nested popup is answered
        {"\x03ny", 0, false},
    };
    for (const auto& c : cases) {
        steps_done_ = 0;
        console::Screen() = before_;
        *console_ = testing::TestConsole(c.keys);
        console_->InjectAtPoll(1, kEsc);
        RunOperation();
        // Drops the Ctrl+C, leaving the two answers readable in the message.
        EXPECT_EQ(steps_done_, c.steps_done) << c.keys.substr(1);
        EXPECT_EQ(console_->Bells(), 2);
        // Three keys but two waits: the first popup's wait takes both the Ctrl+C and the first
        // answer.
        ASSERT_EQ(console_->Waits().size(), 2u);
        ExpectPopup(console_->Waits()[1]);
        EXPECT_EQ(console_->KeysLeft(), 0u);
        if (c.screen_whole) ExpectScreenWhole();
        ui::ArmInterruptKeys();
    }
}

TEST_F(InterruptKeysTest, DisarmedKeysAreOrdinaryInput) {
    ui::DisarmInterruptKeys();
    console_->InjectAtPoll(1, kEsc);
    console_->AddKeys("\x03");
    ui::ServicePendingEvents();
    EXPECT_EQ(console_->Bells(), 0);
    // The press injected at the first poll is still there to be read after the boundary has
    // passed.
    EXPECT_EQ(console::PollKey(), kEsc);
    EXPECT_EQ(console::WaitKey(), kCtrlC);
}

TEST_F(InterruptKeysTest, DisarmingClearsAPendingPress) {
    console_->InjectAtPoll(1, kEsc);
    // Uses up the first poll while the keys are armed, so the Esc is pending when they are
    // disarmed; kept, it would open a popup after the arming below.
    console::PumpKeys();
    ui::DisarmInterruptKeys();
    ui::ArmInterruptKeys();
    ui::ServicePendingEvents();
    EXPECT_EQ(console_->Bells(), 0);
    // Nor does the dropped press come back as ordinary input.
    EXPECT_EQ(console::PollKey(), std::nullopt);
}

TEST_F(InterruptKeysTest, YesWithNoOperationRunningUnwindsToTheCaller) {
    *console_ = testing::TestConsole("Y");
    console_->InjectAtPoll(1, kCtrlC);
    // No resume point is there to catch the jump, so it reaches the caller as an exception, with
    // the popup already taken off the screen.
    EXPECT_THROW(ui::ServicePendingEvents(), ui::ResumeJump);
    ExpectScreenWhole();
}

TEST_F(InterruptKeysTest, InputThatRunsOutPassesTheResumePointAndReleases) {
    // The script is empty, so the wait throws at once. The resume point must let this exception
    // through rather than take it for its own jump.
    EXPECT_THROW(ui::SetResumePoint([this] {
                     HeldResource buffer{&releases_};
                     console::WaitKey();
                 }),
                 console::InputExhausted);
    EXPECT_EQ(releases_, 1);
}

}  // namespace
}  // namespace velmorak
