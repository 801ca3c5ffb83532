// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/system_area_buffer.h"

#include <algorithm>
#include <cstring>

#include "drives/boot_parameters.h"
#include "console/console.h"

namespace velmorak {

bool SizeSystemAreaBuffer(TransferBuffer& buffer, int32_t sectors) {
    if (sectors < 1) return false;
    int32_t count = std::min(sectors, kMostTransferRecords);
    uint32_t bytes = 0;
    SizeTransferBuffer(kSystemAreaReserve, buffer, gVolumeLayout.BytesPerSector, count, bytes);
    return count >= sectors;
}

void RefuseSmallBuffer() {
    platform::Screen().PrintLine(" Not enough memory for the transfer buffer");
    platform::WaitKey();
}

void ZeroBuffer(TransferBuffer& buffer) {
    if (buffer.Start() != nullptr) std::memset(buffer.Start(), 0, buffer.storage.size());
}

}  // namespace velmorak
