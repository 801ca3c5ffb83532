// SPDX-License-Identifier: GPL-3.0-or-later
// Room in the memory budget for a test: so many bytes free beyond what is allocated now.
#pragma once

#include <cstdint>

#include "host/memory_budget.h"

namespace velmorak::testing {

// Sets the budget so that `bytes` more can be taken beside the blocks allocated now.
inline void LeaveFreeMemory(uint32_t bytes) {
    host::SetMemoryBudget(host::kDefaultMemoryBudget);
    const uint32_t in_use = host::kDefaultMemoryBudget - host::LargestFreeBlock();
    host::SetMemoryBudget(in_use + bytes);
}

}  // namespace velmorak::testing
