// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/dialogue.h"

#include <string>

namespace velmorak::drives {

std::string_view OutcomeLine(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    // An empty or all-blank line ends here; substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

base::OperationOutcome StopWith(Dialogue& dialogue, base::Ending ending, std::string_view line) {
    // The line is shown untrimmed and acknowledged first; the outcome then keeps its own trimmed
    // copy.
    dialogue.Stop(line);
    return base::MakeOutcome(ending, std::string(OutcomeLine(line)));
}

}  // namespace velmorak::drives
