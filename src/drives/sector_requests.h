// SPDX-License-Identifier: GPL-3.0-or-later
// How one sector transfer of any length becomes requests of at most 64 KB each.
#pragma once

#include <cstdint>
#include <functional>

#include "host/sector_access.h"

namespace velmorak::drives {

// One platform request: `count` sectors from `first_sector`, at `buffer_offset` bytes into
// the caller's area. 0 when it succeeded.
using SectorRequest = std::function<int(uint32_t first_sector, uint32_t count, uint32_t buffer_offset)>;

// Issues requests of `chunk_sectors` (the last one shorter) until `count` sectors are
// covered: sector += chunk_sectors and buffer offset += 64 KB (host::kMaxRequestBytes)
// per request. A failed request does not stop the run. 0 when every request succeeded, 1
// when any failed; a count below 1 issues nothing and gives 0; a chunk size below 1 issues
// nothing and gives 1.
[[nodiscard]] int16_t SplitSectorRequests(int32_t chunk_sectors, uint32_t first_sector, int32_t count,
                                          const SectorRequest& request);

}  // namespace velmorak::drives
