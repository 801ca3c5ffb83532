// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/step_runner.h"

namespace velmorak::drives {

// Stops at the first step that yields an outcome: later steps are not called, and no boundary
// follows that step.
base::OperationOutcome RunSteps(Dialogue& dialogue, std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
        StepEnd end = step();
        if (end) return std::move(*end);
        dialogue.BetweenSteps();
    }
    return base::OperationOutcome{};
}

}  // namespace velmorak::drives
