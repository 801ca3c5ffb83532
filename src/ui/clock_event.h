// SPDX-License-Identifier: GPL-3.0-or-later
// The periodic clock event: once set up it runs its handler at the first step boundary
// after each interval while it is switched on. The menu's key wait is the only time it
// is on.
#pragma once

#include <functional>

namespace velmorak::ui {

// 18 ticks of the PC's 18.2 Hz timer: about 0.989 s.
inline constexpr double kClockEventSeconds = 18.0 / 18.2;

// Sets the handler; the event stays off.
void SetUpClockEvent(std::function<void()> handler);
// Switching on restarts the count: the first run comes one interval later.
void SwitchClockEventOn();
void SwitchClockEventOff();
bool ClockEventOn();
// Runs the handler when an interval has passed (called by ServicePendingEvents).
void ServiceClockEvent();

}  // namespace velmorak::ui
