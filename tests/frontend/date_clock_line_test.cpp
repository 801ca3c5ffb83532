// SPDX-License-Identifier: GPL-3.0-or-later
// Row 2 of the menu: the date in words and the 12-hour clock, from an injected clock.
#include <gtest/gtest.h>

#include <string>

#include "ui/clock_event.h"
#include "frontend/date_clock_line.h"
#include "console/console.h"
#include "support/test_console.h"

namespace velmorak {
namespace {

using testing::RowText;
using testing::ScopedTestClock;
using testing::ScopedTestConsole;

// Sets a clock by hand and checks what the date and clock routines put on row 2 of the text
// screen. The drawing tests install a fresh console and clock, set the reading, call the routine,
// then compare the row's text and the cursor. The last test draws nothing: it moves a monotonic
// time forward and counts how often the clock event runs its callback.
struct DateCase {
    int year, month, day;
    std::string text;
};

TEST(ShowDateLine, DateInWordsAtRow2Column5) {
    const DateCase cases[] = {
        {1993, 3, 7, "March 7, 1993"},      {2026, 12, 22, "December 22, 2026"}, {2000, 1, 1, "January 1, 2000"},
        {1999, 7, 31, "July 31, 1999"},     {2024, 8, 9, "August 9, 2024"},      {2024, 9, 10, "September 10, 2024"},
        {2031, 2, 28, "February 28, 2031"}, {2010, 10, 5, "October 5, 2010"},
    };
    for (const auto& c : cases) {
        ScopedTestConsole console;
        ScopedTestClock clock;
        clock->reading = {c.year, c.month, c.day, 12, 0, 0, 0};
        // The cursor starts away from row 2, so the checks below show that ShowDateLine finds its
        // own place and leaves the cursor at the start of row 3.
        console::Screen().GotoRowColumn(10, 10);
        frontend::ShowDateLine();
        EXPECT_EQ(RowText(console::Screen(), 2), "    " + c.text);
        EXPECT_EQ(console::Screen().CursorRow(), 3);
        EXPECT_EQ(console::Screen().CursorColumn(), 1);
    }
}

struct TimeCase {
    int hour, minute, second, hundredths;
    std::string text;
};

TEST(ClockTick, TwelveHourClockAtRow2Column29) {
    const TimeCase cases[] = {
        {21, 5, 7, 0, " 9:05:07 PM"},
        {12, 30, 0, 0, " 12:30:00 PM"},
        {0, 15, 0, 0, " 0:15:00 AM"},
        {0, 59, 59, 0, " 0:59:59 AM"},
        {12, 0, 0, 0, " 12:00:00 PM"},
        {13, 0, 0, 0, " 1:00:00 PM"},
        {11, 59, 59, 0, " 11:59:59 AM"},
        {10, 0, 0, 0, " 10:00:00 AM"},
        {23, 59, 58, 0, " 11:59:58 PM"},
        // The time of day is rounded to the nearest second.
        {9, 59, 59, 50, " 10:00:00 AM"},
        {9, 59, 59, 49, " 9:59:59 AM"},
        {11, 59, 59, 99, " 12:00:00 PM"},
    };
    // Hour 0 stays 0 in the morning, 12 stays 12 PM and 21 becomes 9 PM. Rounding carries into the
    // hour and the AM/PM mark, so 11:59:59.99 reads 12:00:00 PM.
    for (const auto& c : cases) {
        ScopedTestConsole console;
        ScopedTestClock clock;
        clock->reading = {2026, 1, 2, c.hour, c.minute, c.second, c.hundredths};
        frontend::ClockTick();
        EXPECT_EQ(RowText(console::Screen(), 2), std::string(28, ' ') + c.text);
        EXPECT_EQ(console::Screen().CursorRow(), 2);
        EXPECT_EQ(console::Screen().CursorColumn(), 29 + static_cast<int>(c.text.size()));
    }
}

TEST(ClockTick, LeavesTheDateAndOverwritesALongerTimeWhole) {
    ScopedTestConsole console;
    ScopedTestClock clock;
    clock->reading = {1993, 3, 7, 22, 0, 0, 0};
    frontend::ShowDateLine();
    frontend::ClockTick();
    EXPECT_EQ(RowText(console::Screen(), 2), "    March 7, 1993" + std::string(11, ' ') + " 10:00:00 PM");
    // The date changes while the menu waits: the clock goes on, the date stays. A shorter
    // time leaves nothing of the longer one behind it.
    clock->reading = {1993, 3, 8, 1, 2, 3, 0};
    frontend::ClockTick();
    EXPECT_EQ(RowText(console::Screen(), 2), "    March 7, 1993" + std::string(11, ' ') + " 1:02:03 AM");
    // The new text takes columns 29 to 39 and leaves the cursor at 40, the cell where the longer
    // time ended and which has to be blanked.
    EXPECT_EQ(console::Screen().CursorColumn(), 40);
}

TEST(ClockEvent, FirstRunOneIntervalAfterSwitchingOnThenEveryInterval) {
    ScopedTestClock clock;
    int runs = 0;
    ui::SetUpClockEvent([&runs] { ++runs; });
    ui::ServiceClockEvent();
    ui::SwitchClockEventOn();
    clock->monotonic += ui::kClockEventSeconds * 0.9;
    ui::ServiceClockEvent();
    EXPECT_EQ(runs, 0);
    // 0.9 and 0.2 intervals make 1.1, so one run is due; the second call at the same moment must
    // not run it again.
    clock->monotonic += ui::kClockEventSeconds * 0.2;
    ui::ServiceClockEvent();
    ui::ServiceClockEvent();
    EXPECT_EQ(runs, 1);
    clock->monotonic += ui::kClockEventSeconds;
    ui::ServiceClockEvent();
    EXPECT_EQ(runs, 2);
    // Off: nothing runs; on again: the count starts afresh.
    ui::SwitchClockEventOff();
    clock->monotonic += ui::kClockEventSeconds * 5;
    ui::ServiceClockEvent();
    EXPECT_EQ(runs, 2);
    ui::SwitchClockEventOn();
    clock->monotonic += ui::kClockEventSeconds * 0.5;
    ui::ServiceClockEvent();
    EXPECT_EQ(runs, 2);
    ui::SwitchClockEventOff();
    // The callback refers to the local counter, so it is dropped before that goes out of scope.
    ui::SetUpClockEvent({});
}

}  // namespace
}  // namespace velmorak
