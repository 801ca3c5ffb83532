// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/clock_event.h"

#include "console/console.h"

namespace velmorak::ui {

namespace {

struct ClockEvent {
    std::function<void()> handler;
    bool on = false;
    double next_due = 0;
};

ClockEvent& Event() {
    static ClockEvent event;
    return event;
}

}  // namespace

void SetUpClockEvent(std::function<void()> handler) {
    Event().handler = std::move(handler);
    Event().on = false;
}

void SwitchClockEventOn() {
    Event().on = true;
    Event().next_due = console::SystemClock().MonotonicSeconds() + kClockEventSeconds;
}

void SwitchClockEventOff() { Event().on = false; }

bool ClockEventOn() { return Event().on; }

void ServiceClockEvent() {
    ClockEvent& event = Event();
    if (!event.on || !event.handler) return;
    const double now = console::SystemClock().MonotonicSeconds();
    if (now < event.next_due) return;
    // After a long stall the count starts afresh instead of running the handler to catch up.
    event.next_due += kClockEventSeconds;
    if (event.next_due <= now) event.next_due = now + kClockEventSeconds;
    event.handler();
}

}  // namespace velmorak::ui
