// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/system_image_places.h"

#include <algorithm>

namespace velmorak::sysimage {

// Cuts each span at `firstDataSector`: the part before it gets its byte range in the image, the
// rest an empty one. Order is kept, and a span of no sectors adds nothing.
std::vector<imagesums::PlacedSpan> PlaceInSystemImage(const drives::SectorSpans& spans, uint32_t firstDataSector,
                                                      int32_t bytesPerSector) {
    std::vector<imagesums::PlacedSpan> placed;
    for (const drives::SectorSpan& span : spans) {
        const uint64_t end = uint64_t{span.First} + span.Count;
        // Sectors 30 to 39 with data from 33 split at 33: three sectors at byte 15360 for 512-byte
        // sectors, then seven without a place.
        const uint64_t inArea = bytesPerSector < 1 ? span.First
                                                   : std::clamp<uint64_t>(firstDataSector, span.First, end);
        if (inArea > span.First) {
            const auto count = static_cast<uint32_t>(inArea - span.First);
            placed.push_back(
                {{span.First, count},
                 imagesums::ImageByteSpan{int64_t{span.First} * bytesPerSector, int64_t{count} * bytesPerSector}});
        }
        if (end > inArea) placed.push_back({{static_cast<uint32_t>(inArea), static_cast<uint32_t>(end - inArea)}, {}});
    }
    return placed;
}

}  // namespace velmorak::sysimage
