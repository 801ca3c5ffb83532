// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer buffers of the system-area operations: sized once for the longest area a
// phase moves, refused when memory cannot hold it, zeroed before each area.
#pragma once

#include <cstdint>

#include "drives/transfer_buffer.h"

namespace velmorak {

inline constexpr uint32_t kSystemAreaReserve = 2048;

// Sizes `buffer` for `sectors` sectors of the current BytesPerSector; true when it now
// holds all of them.
bool SizeSystemAreaBuffer(TransferBuffer& buffer, int32_t sectors);

// The line and key for a buffer that cannot hold what the operation must move at once.
void RefuseSmallBuffer();

// Zero bytes over the whole buffer, as a freshly sized one holds.
void ZeroBuffer(TransferBuffer& buffer);

}  // namespace velmorak
