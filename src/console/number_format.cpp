// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/number_format.h"

namespace velmorak::console {

// Formats integers for messages, either at their natural length or right-aligned in a fixed width.
std::string ListNumber(int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    return (value < 0 ? "-" : " ") + digits + " ";
}

// The minus sign counts towards the width: in width 3, -42 just fits and -420 becomes %-420.
std::string FieldNumber(int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) > width) return "%" + text;
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace velmorak::console
