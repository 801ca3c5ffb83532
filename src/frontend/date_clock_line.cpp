// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/date_clock_line.h"

#include "console/console.h"

namespace velmorak::frontend {

namespace {

// The month names, kept as two comma-separated lists.
constexpr std::string_view kMonthNames[2] = {" January, February, March, April, May, June, July",
                                             " August, September, October, November, December"};

// The numeric value of the leading digits of `text` (0 when there are none).
int LeadingNumber(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 9999) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Entry m (1-12) of the month names; an empty name for any other number.
std::string MonthName(int m) {
    int index = 0;
    for (const std::string_view list : kMonthNames) {
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string_view::npos) end = list.size();
            if (++index == m) {
                std::string_view name = list.substr(start, end - start);
                while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
                return std::string(name);
            }
            start = end + 1;
        }
    }
    return {};
}

}  // namespace

std::string LongDate(std::string_view date_text) {
    if (date_text.size() < 10) return std::string(date_text);
    const std::string month = MonthName(LeadingNumber(date_text));
    std::string_view day = date_text.substr(3, 2);
    if (day.front() == '0') day.remove_prefix(1);
    const std::string_view year = date_text.substr(date_text.size() - 4);
    return month + " " + std::string(day) + ", " + std::string(year);
}

std::string ClockText(std::string_view time_text) {
    if (time_text.size() < 6) return std::string(time_text);
    int hour = LeadingNumber(time_text);
    const char* suffix = hour < 12 ? " AM" : " PM";
    if (hour > 12) hour -= 12;
    std::string clock = " ";
    clock += std::to_string(hour);
    clock += time_text.substr(time_text.size() - 6);
    return clock + suffix;
}

void ShowDateLine() {
    console::TextScreen& screen = console::Screen();
    screen.GotoRowColumn(2, 5);
    screen.PrintLine(LongDate(console::DateText()));
}

void ClockTick() {
    console::TextScreen& screen = console::Screen();
    screen.GotoRowColumn(2, 29);
    const std::string text = ClockText(console::TimeText());
    screen.Print(text);
    // From 12:59:59 PM to 1:00:00 PM the clock gets shorter: the last cell of the longer
    // text is blanked, the cursor staying after the suffix.
    constexpr size_t kLongestClock = 12;  // " 12:00:00 PM"
    for (size_t column = 29 + text.size(); column < 29 + kLongestClock; ++column) {
        screen.At(2, static_cast<int>(column)) = console::Cell{32, screen.Attribute()};
    }
}

}  // namespace velmorak::frontend
