// SPDX-License-Identifier: GPL-3.0-or-later
// An operation as its sequence of steps: each step either lets the operation go on or
// ends it with an outcome, and the dialogue's step boundary (where the exit popup may
// abandon) comes after every step that goes on, so that no step writes it by hand.
#pragma once

#include <functional>
#include <initializer_list>

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::drives {

using Step = std::function<StepEnd()>;

// Runs `steps` in order, the step boundary after each one that goes on; the outcome of
// the first that ends the operation. A sequence whose every step goes on ends Failed with
// no closing line: the last step of an operation always gives its outcome.
[[nodiscard]] base::OperationOutcome RunSteps(Dialogue& dialogue, std::initializer_list<Step> steps);

}  // namespace velmorak::drives
