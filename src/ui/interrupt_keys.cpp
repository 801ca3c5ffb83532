// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/interrupt_keys.h"

#include <array>

#include "base/upper_case.h"
#include "ui/clock_event.h"
#include "ui/operation_log.h"
#include "ui/screen/attribute.h"
#include "ui/screen/screen_region.h"
#include "ui/screen/screen_text.h"
#include "console/console.h"

namespace velmorak::ui {

namespace {

enum class TrapState { Disarmed, Armed, Held };

struct Trap {
    console::KeyPress key;
    TrapState state = TrapState::Disarmed;
    bool pending = false;
};

// Esc with no shift key, and Ctrl+C: the two keys reach the program as these characters.
std::array<Trap, 2> gInterruptKeys = {
    {{console::KeyPress{console::kEscape, 0}}, {console::KeyPress{console::kControlC, 0}}}};

// The keyboard hook: an armed or held trap consumes its key and records the press.
bool CatchInterruptKey(const console::KeyPress& key) {
    for (Trap& trap : gInterruptKeys) {
        if (trap.key == key && trap.state != TrapState::Disarmed) {
            trap.pending = true;
            return true;
        }
    }
    return false;
}

// The popup: row 24 from column 28, and the 29 cells it saves (columns 28 to 56).
constexpr int kPopupRow = 24;
constexpr int kPopupLeft = 28;
constexpr int kPopupRight = 56;
constexpr std::string_view kPopupText = "Exit proceedure (Y/N) ?";

}  // namespace

void SetUpInterruptKeys() {
    for (Trap& trap : gInterruptKeys) {
        trap.state = TrapState::Disarmed;
        trap.pending = false;
    }
    console::SetKeyTrap(CatchInterruptKey);
}

void ArmInterruptKeys() {
    for (Trap& trap : gInterruptKeys) trap.state = TrapState::Armed;
}

void DisarmInterruptKeys() {
    for (Trap& trap : gInterruptKeys) {
        trap.state = TrapState::Disarmed;
        trap.pending = false;
    }
}

void ServicePendingEvents() {
    console::PumpKeys();
    for (Trap& trap : gInterruptKeys) {
        // A press made while the trap's own popup waited is acted on once the popup has
        // gone and the trap is armed again: the popup opens anew.
        while (trap.state == TrapState::Armed && trap.pending) {
            trap.pending = false;
            trap.state = TrapState::Held;
            ExitProcedure();
            if (trap.state == TrapState::Held) trap.state = TrapState::Armed;
        }
    }
    ServiceClockEvent();
}

void ExitProcedure() {
    console::Beep();
    std::array<console::Cell, kPopupRight - kPopupLeft + 1> saved{};
    SaveScreenRegion(saved, kPopupRow, kPopupLeft, kPopupRow, kPopupRight);
    WriteScreenText(kPopupText, kPopupRow, kPopupLeft, MakeAttribute(0, 7));
    const console::KeyPress answer = console::WaitKey();
    // A press of the other interrupt key during the wait opens its popup over this one.
    ServicePendingEvents();
    RestoreScreenRegion(saved, kPopupRow, kPopupLeft, kPopupRow, kPopupRight);
    if (answer.scan == 0 && base::FoldToUpperCase(static_cast<char>(answer.character)) == 'Y') JumpToResumePoint();
}

void JumpToResumePoint() {
    RecordOperationAbandoned();
    throw ResumeJump{};
}

void SetResumePoint(const std::function<void()>& steps) {
    try {
        steps();
        // The operation's last step boundary: a press at its closing key wait ("Type any key
        // to exit", a question's answer) opens the popup before the menu disarms the traps.
        ServicePendingEvents();
    } catch (const ResumeJump&) {
        // Abandoned: the steps' objects have been released on the way here.
    }
}

}  // namespace velmorak::ui
