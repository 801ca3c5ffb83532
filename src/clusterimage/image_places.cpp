// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/image_places.h"

#include <algorithm>
#include <cstring>

namespace velmorak::clusterimage {

namespace {

bool HasSizes(const ClusterImageShape& shape) {
    return shape.SectorsPerCluster > 0 && shape.BytesPerSector > 0 && shape.HeaderBytes >= 0;
}

// The cluster that holds data sector `sector` (at or after the first data sector).
int64_t ClusterOfSector(const ClusterImageShape& shape, uint32_t sector) {
    return (int64_t{sector} - shape.FirstDataSector) / shape.SectorsPerCluster + 2;
}

int64_t ClusterFirst(const ClusterImageShape& shape, int64_t cluster) {
    return int64_t{shape.FirstDataSector} + (cluster - 2) * shape.SectorsPerCluster;
}

}  // namespace

ClusterSlotOrder ListClusterSlotOrder(const ClusterBitmap& bitmap, int32_t lastUsed) {
    ClusterSlotOrder used;
    int32_t cursor = 1;
    for (int32_t cluster = NextUsedCluster(bitmap, lastUsed, cursor); cluster != 0;
         cluster = NextUsedCluster(bitmap, lastUsed, cursor))
        used.InOrder.push_back(cluster);
    return used;
}

std::optional<int64_t> SlotOfCluster(const ClusterSlotOrder& used, int32_t cluster) {
    const auto found = std::lower_bound(used.InOrder.begin(), used.InOrder.end(), cluster);
    if (found == used.InOrder.end() || *found != cluster) return std::nullopt;
    return found - used.InOrder.begin();
}

std::optional<int64_t> ImageOffsetOfSector(const ClusterSlotOrder& used, const ClusterImageShape& shape,
                                           uint32_t sector) {
    if (!HasSizes(shape) || sector < shape.FirstDataSector) return std::nullopt;
    const int64_t cluster = ClusterOfSector(shape, sector);
    if (cluster > kLastBitmapEntry) return std::nullopt;
    const std::optional<int64_t> slot = SlotOfCluster(used, static_cast<int32_t>(cluster));
    if (!slot) return std::nullopt;
    const int64_t bytesPerCluster = int64_t{shape.SectorsPerCluster} * shape.BytesPerSector;
    return shape.HeaderBytes + *slot * bytesPerCluster + (sector - ClusterFirst(shape, cluster)) * shape.BytesPerSector;
}

std::vector<imagesums::PlacedSpan> PlaceInClusterImage(const ClusterSlotOrder& used, const ClusterImageShape& shape,
                                                       const drives::SectorSpans& spans) {
    std::vector<imagesums::PlacedSpan> placed;
    for (const drives::SectorSpan& span : spans) {
        const uint64_t end = uint64_t{span.First} + span.Count;
        bool fresh = true;  // the next part starts a piece of its own
        for (uint64_t sector = span.First; sector < end;) {
            const auto s = static_cast<uint32_t>(sector);
            // The part of the span up to the end of the sector's cluster (or of the area
            // before the data area) shares one place or none.
            uint64_t partEnd = end;
            if (HasSizes(shape)) {
                partEnd = s < shape.FirstDataSector
                              ? std::min<uint64_t>(end, shape.FirstDataSector)
                              : std::min<uint64_t>(end, ClusterFirst(shape, ClusterOfSector(shape, s) + 1));
            }
            const auto count = static_cast<uint32_t>(partEnd - sector);
            std::optional<imagesums::ImageByteSpan> image;
            if (const std::optional<int64_t> offset = ImageOffsetOfSector(used, shape, s))
                image = imagesums::ImageByteSpan{*offset, int64_t{count} * shape.BytesPerSector};
            imagesums::PlacedSpan* last = placed.empty() || fresh ? nullptr : &placed.back();
            const bool joins = last != nullptr && last->Image.has_value() == image.has_value() &&
                               (!image || last->Image->Offset + last->Image->Length == image->Offset);
            if (joins) {
                last->Sectors.Count += count;
                if (image) last->Image->Length += image->Length;
            } else {
                placed.push_back(imagesums::PlacedSpan{drives::SectorSpan{s, count}, image});
            }
            fresh = false;
            sector = partEnd;
        }
    }
    return placed;
}

std::vector<imagesums::ImageByteSpan> LostBytesOfCluster(const ClusterImageShape& shape, int32_t cluster,
                                                         const drives::SectorSpans& spans) {
    std::vector<imagesums::ImageByteSpan> lost;
    if (!HasSizes(shape) || cluster < 2) return lost;
    const int64_t first = ClusterFirst(shape, cluster);
    if (first > UINT32_MAX) return lost;
    for (const drives::SectorSpan& span :
         drives::ClipSectorSpans(spans, static_cast<uint32_t>(first), static_cast<uint32_t>(shape.SectorsPerCluster))) {
        lost.push_back(imagesums::ImageByteSpan{(span.First - first) * shape.BytesPerSector,
                                                int64_t{span.Count} * shape.BytesPerSector});
    }
    return lost;
}

bool SlotsMatchApartFrom(const uint8_t* image, const uint8_t* drive, int64_t bytes,
                         const std::vector<imagesums::ImageByteSpan>& lost) {
    if (bytes <= 0) return true;
    int64_t at = 0;
    for (const imagesums::ImageByteSpan& span : lost) {
        const int64_t to = std::clamp<int64_t>(span.Offset, at, bytes);
        if (std::memcmp(image + at, drive + at, static_cast<size_t>(to - at)) != 0) return false;
        at = std::clamp<int64_t>(span.Offset + span.Length, at, bytes);
    }
    return std::memcmp(image + at, drive + at, static_cast<size_t>(bytes - at)) == 0;
}

}  // namespace velmorak::clusterimage
