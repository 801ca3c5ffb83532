// The layout of a FAT12/FAT16 volume as its boot sector describes it, and the checks that
// tell a FAT12/FAT16 boot sector from anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmorak::platform {

// Offsets of the BIOS parameter block fields in the boot sector.
namespace bpb {
inline constexpr size_t kBytesPerSector = 11;
inline constexpr size_t kSectorsPerCluster = 13;
inline constexpr size_t kReservedSectors = 14;
inline constexpr size_t kNumberOfFats = 16;
inline constexpr size_t kRootEntries = 17;
inline constexpr size_t kTotalSectors16 = 19;
inline constexpr size_t kMediaDescriptor = 21;
inline constexpr size_t kSectorsPerFat = 22;
inline constexpr size_t kSectorsPerTrack = 24;
inline constexpr size_t kNumberOfHeads = 26;
inline constexpr size_t kHiddenSectors = 28;
inline constexpr size_t kTotalSectors32 = 32;
// The extended block of FAT12/FAT16 volumes.
inline constexpr size_t kDriveNumber = 36;
inline constexpr size_t kExtendedSignature = 38;
inline constexpr size_t kVolumeId = 39;
inline constexpr size_t kVolumeLabel = 43;
inline constexpr size_t kFileSystemType = 54;
inline constexpr size_t kSignature = 510;
}  // namespace bpb

inline constexpr uint32_t kMaxClusterBytes = 65536;
inline constexpr uint32_t kMinFat16Clusters = 4085;   // fewer data clusters: FAT12
inline constexpr uint32_t kMaxFat16Clusters = 65524;  // more: FAT32, not handled

struct FatGeometry {
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t number_of_fats = 0;
    uint32_t root_entries = 0;
    uint32_t sectors_per_fat = 0;
    uint32_t total_sectors = 0;
    uint32_t root_sectors = 0;        // the root directory rounded up to whole sectors
    uint32_t first_root_sector = 0;
    uint32_t first_data_sector = 0;
    uint32_t cluster_count = 0;       // data clusters, numbered 2 .. cluster_count + 1
    uint32_t cluster_bytes = 0;
    int fat_bits = 0;                 // 12 or 16

    uint64_t ClusterOffset(uint32_t cluster) const {
        return (static_cast<uint64_t>(first_data_sector) +
                static_cast<uint64_t>(cluster - 2) * sectors_per_cluster) * bytes_per_sector;
    }
    uint64_t FatOffset(uint32_t copy) const {
        return (static_cast<uint64_t>(reserved_sectors) + static_cast<uint64_t>(copy) * sectors_per_fat) *
               bytes_per_sector;
    }
    uint64_t RootOffset() const { return static_cast<uint64_t>(first_root_sector) * bytes_per_sector; }
    uint32_t FatBytes() const { return sectors_per_fat * bytes_per_sector; }
    uint64_t VolumeBytes() const { return static_cast<uint64_t>(total_sectors) * bytes_per_sector; }
};

// Checks a boot sector (at least `length` bytes of the volume's start, 512 or more) and
// derives the layout. False, with the reason in `why` when given, when the sector does not
// describe a FAT12/FAT16 volume whose system area fits in `device_bytes`.
bool DecodeFatGeometry(const uint8_t* sector, size_t length, uint64_t device_bytes, FatGeometry& out,
                       std::string* why = nullptr);

}  // namespace velmorak::platform
