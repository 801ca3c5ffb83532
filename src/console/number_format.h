// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways numbers appear in the program's messages.
#pragma once

#include <cstdint>
#include <string>

namespace velmorak::console {

// List format: one sign position (a blank, or "-"), the digits, one trailing blank.
std::string ListNumber(int64_t value);

// A right-aligned field of `width` positions ("######"); a number with more characters is
// printed whole with "%" in front.
std::string FieldNumber(int64_t value, int width);

}  // namespace velmorak::console
