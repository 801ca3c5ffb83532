// SPDX-License-Identifier: GPL-3.0-or-later
// Where the source volume's sectors lie in VELMORAK.SYS: sector s of the system area at
// byte s x the sector size, as the image is the area's sectors one after another.
#pragma once

#include <cstdint>
#include <vector>

#include "drives/sector_spans.h"
#include "imagesums/unreadable_lines.h"

namespace velmorak::sysimage {

// The spans with the bytes of the system image that hold them; the part of a span at or
// after `firstDataSector` has no place there (Image empty), nor has any with a sector
// size below 1.
[[nodiscard]] std::vector<imagesums::PlacedSpan> PlaceInSystemImage(const drives::SectorSpans& spans,
                                                                    uint32_t firstDataSector, int32_t bytesPerSector);

}  // namespace velmorak::sysimage
