// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/sector_requests.h"

namespace velmorak::drives {

int16_t SplitSectorRequests(int32_t chunk_sectors, uint32_t first_sector, int32_t count, const SectorRequest& request) {
    if (count < 1) return 0;
    // Without a chunk size from a drive query nothing can be moved.
    if (chunk_sectors < 1) return 1;
    const int32_t chunk = chunk_sectors;
    bool failed = false;
    uint32_t sector = first_sector;
    uint32_t offset = 0;
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t n = chunk < remaining ? chunk : remaining;
        if (request(sector, static_cast<uint32_t>(n), offset) != 0) failed = true;
        sector += static_cast<uint32_t>(chunk);
        remaining -= n;
        offset += host::kMaxRequestBytes;
    }
    return failed ? 1 : 0;
}

}  // namespace velmorak::drives
