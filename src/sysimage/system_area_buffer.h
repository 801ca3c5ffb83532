// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer buffers of the system-area operations: sized once for the longest area a
// phase moves, refused when memory cannot hold it, zeroed before each area.
#pragma once

#include <cstdint>
#include <string_view>

#include "drives/transfer_buffer.h"

namespace velmorak::sysimage {

inline constexpr uint32_t kSystemAreaReserve = 2048;

// Sizes `buffer` for `sectors` sectors of `bytesPerSector`; true when it now holds all of
// them.
[[nodiscard]] bool SizeSystemAreaBuffer(drives::TransferBuffer& buffer, int32_t sectors, int32_t bytesPerSector);

// The line for a buffer that cannot hold what the operation must move at once.
inline constexpr std::string_view kSmallBufferLine = " Not enough memory for the transfer buffer";

// Zero bytes over the whole buffer, as a freshly sized one holds.
void ZeroBuffer(drives::TransferBuffer& buffer);

}  // namespace velmorak::sysimage
