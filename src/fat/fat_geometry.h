// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a FAT12/FAT16 volume as its boot sector describes it, and the checks that
// tell a FAT12/FAT16 boot sector from anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "fat/fat_table.h"

namespace velmorak::fat {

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
// Values of the byte at kExtendedSignature: the whole extended block (volume id, label and
// file system type) follows, or the volume id alone.
inline constexpr uint8_t kExtendedBlock = 0x29;
inline constexpr uint8_t kVolumeIdOnly = 0x28;
inline constexpr size_t kVolumeLabelBytes = 11;
}  // namespace bpb

// Sector sizes are powers of two from 128 to 4096 bytes; clusters hold at most 64 KB.
inline constexpr int32_t kMinSectorBytes = 128;
inline constexpr int32_t kMaxSectorBytes = 4096;
inline constexpr uint32_t kMaxClusterBytes = 65536;
inline constexpr uint32_t kMaxFat16Clusters = 65524;  // more: FAT32, not handled
inline constexpr uint32_t kMaxSectorsPerCluster = 128;
inline constexpr uint32_t kDirectoryEntryBytes = 32;

// The one range of sector sizes the program works with: a power of two from 128 to 4096.
// Below 128 no directory sector works; above 4096 no sector buffer of the program holds one.
bool IsUsableSectorSize(int64_t bytes);
// The one range of sectors per cluster: a power of two from 1 to 128.
bool IsUsableClusterSectors(int64_t sectors);

// The root directory of `entries` entries in whole sectors of `bytes_per_sector`, rounded
// up: the one root-size formula. A root of 0 entries still counts one sector (no usable
// volume has one: the decoder refuses it first).
uint32_t RootDirectorySectors(uint32_t entries, uint32_t bytes_per_sector);
// The system area in sectors, which is the first data sector: the reserved sectors, every
// FAT copy and the root directory. Kept in 64 bits, whatever the fields hold.
uint64_t FirstDataSector(uint32_t reserved_sectors, uint32_t number_of_fats, uint32_t sectors_per_fat,
                         uint32_t root_sectors);

// The BIOS parameter block as it stands in a boot sector, unchecked: the 25 bytes from
// offset 11, each field at its bpb offset.
struct BootParameters {
    uint16_t BytesPerSector = 0;     // offset 11
    uint8_t SectorsPerCluster = 0;   // 13
    uint16_t ReservedSectors = 0;    // 14
    uint8_t NumberOfFATs = 0;        // 16
    uint16_t RootDirEntries = 0;     // 17
    uint16_t SectorsPerVolume = 0;   // 19
    uint8_t MediaDescriptor = 0;     // 21
    uint16_t SectorsPerFAT = 0;      // 22
    uint16_t SectorsPerTrack = 0;    // 24
    uint16_t NumberOfHeads = 0;      // 26
    uint32_t HiddenSectors = 0;      // 28
    uint32_t HugeSectorsPerVol = 0;  // 32
};
// Reads the block out of a boot sector (at least its first 36 bytes) with little-endian loads.
BootParameters ReadBootParameterBlock(const uint8_t* sector);

struct FatGeometry {
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t number_of_fats = 0;
    uint32_t root_entries = 0;
    uint32_t sectors_per_fat = 0;
    uint32_t total_sectors = 0;
    uint32_t root_sectors = 0;  // the root directory rounded up to whole sectors
    uint32_t first_root_sector = 0;
    uint32_t first_data_sector = 0;
    uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
    uint32_t cluster_bytes = 0;
    int fat_bits = 0;  // 12 or 16

    uint64_t ClusterOffset(uint32_t cluster) const {
        return (static_cast<uint64_t>(first_data_sector) + static_cast<uint64_t>(cluster - 2) * sectors_per_cluster) *
               bytes_per_sector;
    }
    uint64_t FatOffset(uint32_t copy) const {
        return (static_cast<uint64_t>(reserved_sectors) + static_cast<uint64_t>(copy) * sectors_per_fat) *
               bytes_per_sector;
    }
    uint64_t RootOffset() const { return static_cast<uint64_t>(first_root_sector) * bytes_per_sector; }
    uint32_t FatBytes() const { return sectors_per_fat * bytes_per_sector; }
    uint64_t VolumeBytes() const { return static_cast<uint64_t>(total_sectors) * bytes_per_sector; }
};

// The allocation figures of a volume.
struct AllocationFigures {
    uint32_t sectors_per_cluster = 0;
    uint32_t free_clusters = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t total_clusters = 0;
};

// Why a boot sector gives no layout: a reason for people ("no FAT", "total sectors is 0").
struct GeometryError {
    std::string reason;
};

// The one decision on what a usable FAT volume is. Checks a boot sector (the first
// `length` bytes of the volume, at least the 128 of the smallest sector) and derives the
// layout; the error when the sector does not describe a FAT12/FAT16 volume whose system
// area fits in `device_bytes`. Every other check of a volume or an image is one more
// condition on this result.
[[nodiscard]] base::Result<FatGeometry, GeometryError> DecodeFatGeometry(const uint8_t* sector, size_t length,
                                                                         uint64_t device_bytes);

// The same decision on a block already read out of its sector.
[[nodiscard]] base::Result<FatGeometry, GeometryError> DecodeFatGeometry(const BootParameters& block,
                                                                         uint64_t device_bytes);

// For a block whose device is not at hand (a drive that its own volume layer has checked
// against its device, an image whose file size has a rule of its own): no device limit.
inline constexpr uint64_t kAnyDeviceBytes = UINT64_MAX;

}  // namespace velmorak::fat
