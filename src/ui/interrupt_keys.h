// SPDX-License-Identifier: GPL-3.0-or-later
// The interrupt keys (Esc, Ctrl+C) with their disarmed, armed and held states, the exit
// popup, and the resume protocol of the six operations.
#pragma once

#include <functional>

namespace velmorak::ui {

// Installs the keyboard hook of the two traps, both disarmed (once, at start-up).
void SetUpInterruptKeys();
void ArmInterruptKeys();
// Disarming also clears a pending press.
void DisarmInterruptKeys();

// Called at every step boundary of the front end and of the six operations: reads what
// was typed meanwhile, runs the exit popup for each pending press of an armed trap, and
// runs the clock event when it is due. Returns normally unless the popup abandons.
void ServicePendingEvents();

// The exit popup: beep, "Exit proceedure (Y/N) ?" on row 24, one key; "Y" jumps back to
// the resume point.
void ExitProcedure();

// Thrown by JumpToResumePoint; it unwinds to the running operation's resume point (or,
// when no operation is running, to the menu).
struct ResumeJump {};
[[noreturn]] void JumpToResumePoint();

// Records the resume point of an operation and runs its steps there, then services the
// events once more, so that a press at the steps' last key wait is not lost. When the steps
// are abandoned through the exit popup this returns normally, and the operation's own
// objects (buffers, image file) are released as it returns.
void SetResumePoint(const std::function<void()>& steps);

}  // namespace velmorak::ui
