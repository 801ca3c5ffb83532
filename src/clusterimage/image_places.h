// SPDX-License-Identifier: GPL-3.0-or-later
// Where the source volume's sectors lie in VELMORAK.DAT: a sector of a used cluster sits
// in that cluster's slot, the slots in the order of the walk over the bitmap after the
// header block. For the map of unreadable sectors (their bytes in the image) and for the
// compare, which leaves a slot's unreadable sectors out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "drives/sector_spans.h"
#include "imagesums/unreadable_lines.h"

namespace velmorak::clusterimage {

// The used clusters in the order of their slots, as the walk over a bitmap gives them.
struct ClusterSlotOrder {
    std::vector<int32_t> InOrder;
};
[[nodiscard]] ClusterSlotOrder ListClusterSlotOrder(const ClusterBitmap& bitmap, int32_t lastUsed);
// The slot (0-based) of cluster `cluster`; nullopt for a cluster that is not in use.
[[nodiscard]] std::optional<int64_t> SlotOfCluster(const ClusterSlotOrder& used, int32_t cluster);

// The sizes that place a sector: the volume's first data sector, its cluster and sector
// sizes, and the bytes of the image's header block (ImageHeaderBytes).
struct ClusterImageShape {
    uint32_t FirstDataSector = 0;
    int32_t SectorsPerCluster = 1;
    int32_t BytesPerSector = 512;
    int64_t HeaderBytes = 0;
};

// The byte of the image where source sector `sector` begins; nullopt for a sector outside
// the data area, of a cluster not in use, or for a shape without sizes.
[[nodiscard]] std::optional<int64_t> ImageOffsetOfSector(const ClusterSlotOrder& used, const ClusterImageShape& shape,
                                                         uint32_t sector);

// The spans with the bytes of the image that hold them: a span is cut where its sectors
// stop being consecutive in the image (or stop having a place there), and the parts
// without a place keep Image empty.
[[nodiscard]] std::vector<imagesums::PlacedSpan> PlaceInClusterImage(const ClusterSlotOrder& used,
                                                                     const ClusterImageShape& shape,
                                                                     const drives::SectorSpans& spans);

// The bytes of cluster `cluster`'s slot (from the slot's start) that hold sectors of the
// merged `spans`.
[[nodiscard]] std::vector<imagesums::ImageByteSpan> LostBytesOfCluster(const ClusterImageShape& shape, int32_t cluster,
                                                                       const drives::SectorSpans& spans);

// Whether two slots of `bytes` bytes hold the same bytes outside `lost` (from
// LostBytesOfCluster).
[[nodiscard]] bool SlotsMatchApartFrom(const uint8_t* image, const uint8_t* drive, int64_t bytes,
                                       const std::vector<imagesums::ImageByteSpan>& lost);

}  // namespace velmorak::clusterimage
