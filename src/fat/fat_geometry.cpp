// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_geometry.h"

#include "fat/little_endian.h"

namespace velmorak::fat {

namespace {
// Turns the raw fields of a boot sector into a checked FatGeometry, or into a reason why they
// describe no usable FAT12 or FAT16 volume. The sector overload of DecodeFatGeometry checks the
// length, reads the block with ReadBootParameterBlock and hands it to the block overload, where
// all further checks are made. Those run in a fixed order, because each derived figure divides by,
// subtracts or narrows values that an earlier check has bounded. The small helpers hold the range
// and size rules and keep no state.
bool PowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

base::Failure<GeometryError> Refuse(std::string reason) { return base::Failure(GeometryError{std::move(reason)}); }
}  // namespace

bool IsUsableSectorSize(int64_t bytes) {
    return PowerOfTwo(bytes) && bytes >= kMinSectorBytes && bytes <= kMaxSectorBytes;
}

// PowerOfTwo already refuses 0 and negative values, so only the upper limit is left to check.
bool IsUsableClusterSectors(int64_t sectors) { return PowerOfTwo(sectors) && sectors <= kMaxSectorsPerCluster; }

uint32_t RootDirectorySectors(uint32_t entries, uint32_t bytes_per_sector) {
    // Guards the division below; this helper can be called with a sector size that has not been
    // checked.
    if (bytes_per_sector == 0) return 0;
    if (entries == 0) return 1;
    const uint64_t bytes = static_cast<uint64_t>(entries) * kDirectoryEntryBytes;
    // Adding one byte less than a sector rounds up: 500 entries take 16000 bytes, which is 31.25
    // sectors of 512, and give 32.
    return static_cast<uint32_t>((bytes + bytes_per_sector - 1) / bytes_per_sector);
}

uint64_t FirstDataSector(uint32_t reserved_sectors, uint32_t number_of_fats, uint32_t sectors_per_fat,
                         uint32_t root_sectors) {
    // Widened before the multiplication, so that large unchecked fields cannot wrap to a small,
    // plausible sum.
    return static_cast<uint64_t>(reserved_sectors) + static_cast<uint64_t>(number_of_fats) * sectors_per_fat +
           root_sectors;
}

// Does no length check: the caller must supply at least 36 bytes, since the last field read ends
// at byte 35.
BootParameters ReadBootParameterBlock(const uint8_t* sector) {
    BootParameters p;
    p.BytesPerSector = Load16(sector + bpb::kBytesPerSector);
    p.SectorsPerCluster = sector[bpb::kSectorsPerCluster];
    p.ReservedSectors = Load16(sector + bpb::kReservedSectors);
    p.NumberOfFATs = sector[bpb::kNumberOfFats];
    p.RootDirEntries = Load16(sector + bpb::kRootEntries);
    p.SectorsPerVolume = Load16(sector + bpb::kTotalSectors16);
    p.MediaDescriptor = sector[bpb::kMediaDescriptor];
    p.SectorsPerFAT = Load16(sector + bpb::kSectorsPerFat);
    p.SectorsPerTrack = Load16(sector + bpb::kSectorsPerTrack);
    p.NumberOfHeads = Load16(sector + bpb::kNumberOfHeads);
    p.HiddenSectors = Load32(sector + bpb::kHiddenSectors);
    p.HugeSectorsPerVol = Load32(sector + bpb::kTotalSectors32);
    return p;
}

base::Result<FatGeometry, GeometryError> DecodeFatGeometry(const uint8_t* sector, size_t length,
                                                           uint64_t device_bytes) {
    // The parameter block lies in the first 36 bytes; the smallest sector holds them.
    if (length < static_cast<size_t>(kMinSectorBytes)) return Refuse("boot sector shorter than 128 bytes");
    return DecodeFatGeometry(ReadBootParameterBlock(sector), device_bytes);
}

base::Result<FatGeometry, GeometryError> DecodeFatGeometry(const BootParameters& block, uint64_t device_bytes) {
    FatGeometry g;
    g.bytes_per_sector = block.BytesPerSector;
    g.sectors_per_cluster = block.SectorsPerCluster;
    g.reserved_sectors = block.ReservedSectors;
    g.number_of_fats = block.NumberOfFATs;
    g.root_entries = block.RootDirEntries;
    g.sectors_per_fat = block.SectorsPerFAT;
    // The 16-bit total wins when it is not 0; larger volumes leave it 0 and use the 32-bit field.
    g.total_sectors = block.SectorsPerVolume != 0 ? block.SectorsPerVolume : block.HugeSectorsPerVol;

    if (!IsUsableSectorSize(g.bytes_per_sector))
        return Refuse("bytes per sector " + std::to_string(g.bytes_per_sector) +
                      " is not a power of two from 128 to 4096");
    if (!IsUsableClusterSectors(g.sectors_per_cluster))
        return Refuse("sectors per cluster " + std::to_string(g.sectors_per_cluster) + " is not a power of two");
    // Cannot overflow after the two checks above: at most 4096 * 128 = 524288. The limit still
    // matters, since 4096-byte sectors allow no more than 16 sectors a cluster.
    g.cluster_bytes = g.bytes_per_sector * g.sectors_per_cluster;
    if (g.cluster_bytes > kMaxClusterBytes)
        return Refuse("clusters of " + std::to_string(g.cluster_bytes) + " bytes exceed 64 KB");
    // The boot sector itself is a reserved sector.
    if (g.reserved_sectors == 0) return Refuse("no reserved sectors");
    // Any count from 1 up is accepted, not just the usual two copies.
    if (g.number_of_fats == 0) return Refuse("no FAT");
    // FAT32 keeps its root in clusters and its FAT size elsewhere: both fields are 0.
    if (g.sectors_per_fat == 0) return Refuse("sectors per FAT is 0 (FAT32 or no FAT)");
    if (g.root_entries == 0) return Refuse("no root directory entries (FAT32 or damaged)");
    if (g.total_sectors == 0) return Refuse("total sectors is 0");

    g.root_sectors = RootDirectorySectors(g.root_entries, g.bytes_per_sector);
    const uint64_t system_area = FirstDataSector(g.reserved_sectors, g.number_of_fats, g.sectors_per_fat,
                                                 g.root_sectors);
    // Must come before the narrowing and the subtraction below: it proves that the system area
    // fits 32 bits and that at least one sector follows it.
    if (system_area >= g.total_sectors)
        return Refuse("the system area of " + std::to_string(system_area) + " sectors leaves no data area in " +
                      std::to_string(g.total_sectors) + " sectors");
    g.first_root_sector = g.reserved_sectors + g.number_of_fats * g.sectors_per_fat;
    g.first_data_sector = static_cast<uint32_t>(system_area);
    // Rounds down, so trailing sectors that fill no whole cluster belong to none. The 1.44 MB
    // floppy has 1 + 2 * 9 + 14 = 33 system sectors and so 2880 - 33 = 2847 clusters.
    g.cluster_count = (g.total_sectors - g.first_data_sector) / g.sectors_per_cluster;
    if (g.cluster_count == 0) return Refuse("no whole cluster in the data area");
    if (g.cluster_count > kMaxFat16Clusters)
        return Refuse(std::to_string(g.cluster_count) + " clusters: FAT32, not FAT12/FAT16");
    // The width follows from the cluster count alone: 4084 clusters give 12 bits, 4085 give 16.
    g.fat_bits = FatEntryBits(g.cluster_count);

    // Every cluster number up to cluster_count + 1 must have its entry in the FAT.
    const uint64_t fat_needed = FatBytesNeeded(g.fat_bits, g.cluster_count);
    // The need includes the two entries before cluster 2. For 2847 clusters of 12 bits it is 4274
    // bytes, which 9 sectors of 512 (4608 bytes) hold.
    if (fat_needed > static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector)
        return Refuse("a FAT of " + std::to_string(g.sectors_per_fat) + " sectors has no room for " +
                      std::to_string(g.cluster_count) + " clusters");
    // The system area must be there; a data area cut short (a truncated image, a
    // damaged disk) shows up as failing reads of the clusters past the end.
    if (static_cast<uint64_t>(g.first_data_sector) * g.bytes_per_sector > device_bytes)
        return Refuse("the system area of " + std::to_string(g.first_data_sector) + " sectors does not fit in " +
                      std::to_string(device_bytes) + " bytes");
    // With kAnyDeviceBytes the device check above cannot fail, so the result then says nothing
    // about the size of the device.
    return g;
}

}  // namespace velmorak::fat
