// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/pair_check.h"

#include <algorithm>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "fat/little_endian.h"

namespace velmorak::clusterimage {

PairCheck CheckPairBitmap(std::span<const uint8_t> system_image, std::span<const uint8_t> cluster_header) {
    PairCheck check;
    const auto geometry = fat::DecodeFatGeometry(system_image.data(), system_image.size(), system_image.size());
    if (!geometry) {
        check.match = PairMatch::SystemImageUnusable;
        return check;
    }
    const uint64_t fat_offset = geometry->FatOffset(0);
    const uint64_t fat_bytes = static_cast<uint64_t>(geometry->sectors_per_fat) * geometry->bytes_per_sector;
    if (fat_offset > system_image.size() || fat_bytes > system_image.size() - fat_offset) {
        check.match = PairMatch::SystemImageUnusable;
        return check;
    }

    if (cluster_header.size() < static_cast<size_t>(kImageFillerOffset)) {
        check.match = PairMatch::ClusterHeaderUnusable;
        return check;
    }
    const auto sectors_per_cluster = static_cast<int16_t>(
        fat::Load16(cluster_header.data() + kImageSectorsPerClusterOffset));
    const auto last_used = static_cast<int32_t>(fat::Load32(cluster_header.data() + kImageLastUsedClusterOffset));
    const bool power_of_two = sectors_per_cluster > 0 && sectors_per_cluster <= 128 &&
                              (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
    if (!power_of_two || cluster_header.size() < static_cast<size_t>(ImageHeaderBytes(sectors_per_cluster))) {
        check.match = PairMatch::ClusterHeaderUnusable;
        return check;
    }
    if (static_cast<uint32_t>(sectors_per_cluster) != geometry->sectors_per_cluster) {
        check.match = PairMatch::ClusterSizeDiffers;
        return check;
    }

    ClusterBitmap stored;
    DecodeStoredBitmap(cluster_header.data() + ImageBitmapOffset(sectors_per_cluster), stored);
    ClusterBitmap from_fat;
    const auto width = static_cast<FatEntryWidth>(fat::FatEntryBits(geometry->cluster_count));
    const int32_t fat_last_used = DecodeFat(system_image.data() + fat_offset, static_cast<size_t>(fat_bytes), width,
                                            from_fat);

    for (int word = 0; word < kClusterBitmapWords; ++word) {
        uint16_t differs = stored.words[word] ^ from_fat.words[word];
        while (differs != 0) {
            // Entry n is bit 0x8000 >> (n % 16) of word n / 16.
            int bit = 0;
            while ((differs & (0x8000u >> bit)) == 0) ++bit;
            if (check.differing_entries == 0) check.first_difference = word * 16 + bit;
            ++check.differing_entries;
            differs = static_cast<uint16_t>(differs & ~(0x8000u >> bit));
        }
    }
    if (check.differing_entries > 0) check.match = PairMatch::BitmapDiffers;
    else if (last_used != fat_last_used) check.match = PairMatch::LastUsedDiffers;
    return check;
}

}  // namespace velmorak::clusterimage
