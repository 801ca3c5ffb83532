// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/system_area_buffer.h"

#include <algorithm>
#include <cstring>

namespace velmorak::sysimage {

// Accepts the buffer only if the count left after sizing, capped beforehand at
// kMostTransferRecords, still covers the whole request; a request below 1 is refused before the
// buffer is touched.
bool SizeSystemAreaBuffer(drives::TransferBuffer& buffer, int32_t sectors, int32_t bytesPerSector) {
    if (sectors < 1) return false;
    int32_t count = std::min(sectors, drives::kMostTransferRecords);
    uint32_t bytes = 0;
    drives::SizeTransferBuffer(kSystemAreaReserve, buffer, bytesPerSector, count, bytes);
    return count >= sectors;
}

void ZeroBuffer(drives::TransferBuffer& buffer) {
    if (buffer.Start() != nullptr) std::memset(buffer.Start(), 0, buffer.storage.size());
}

}  // namespace velmorak::sysimage
