// SPDX-License-Identifier: GPL-3.0-or-later
// Row 2 of the menu: the date in words at column 5 and the 12-hour clock at column 29.
#pragma once

#include <string>
#include <string_view>

namespace velmorak::frontend {

// Prints the date ("March 7, 1993") at row 2, column 5, then a line end.
void ShowDateLine();
// The handler of the clock event: prints the time (" 9:05:07 PM") at row 2, column 29;
// the cursor stays after it.
void ClockTick();

// The texts of the two, from the platform's date text mm-dd-yyyy and time text hh:mm:ss.
std::string LongDate(std::string_view date_text);
std::string ClockText(std::string_view time_text);

}  // namespace velmorak::frontend
