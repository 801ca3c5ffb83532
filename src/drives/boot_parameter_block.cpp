#include "drives/boot_parameters.h"

namespace velmorak {

namespace {

// Offsets of the parameter block's fields in the sector.
constexpr int kBytesPerSectorOffset = 11;
constexpr int kSectorsPerClusterOffset = 13;
constexpr int kReservedSectorsOffset = 14;
constexpr int kNumberOfFATsOffset = 16;
constexpr int kRootDirEntriesOffset = 17;
constexpr int kSectorsPerVolumeOffset = 19;
constexpr int kMediaDescriptorOffset = 21;
constexpr int kSectorsPerFATOffset = 22;
constexpr int kSectorsPerTrackOffset = 24;
constexpr int kNumberOfHeadsOffset = 26;
constexpr int kHiddenSectorsOffset = 28;
constexpr int kHugeSectorsPerVolOffset = 32;

uint16_t Load16(const BootSector& sector, int offset) {
    return static_cast<uint16_t>(sector.bytes[offset] | (sector.bytes[offset + 1] << 8));
}

uint32_t Load32(const BootSector& sector, int offset) {
    return static_cast<uint32_t>(Load16(sector, offset)) | (static_cast<uint32_t>(Load16(sector, offset + 2)) << 16);
}

}  // namespace

BootParameters DecodeBootParameters(const BootSector& sector) {
    BootParameters p;
    p.BytesPerSector = Load16(sector, kBytesPerSectorOffset);
    p.SectorsPerCluster = sector.bytes[kSectorsPerClusterOffset];
    p.ReservedSectors = Load16(sector, kReservedSectorsOffset);
    p.NumberOfFATs = sector.bytes[kNumberOfFATsOffset];
    p.RootDirEntries = Load16(sector, kRootDirEntriesOffset);
    p.SectorsPerVolume = Load16(sector, kSectorsPerVolumeOffset);
    p.MediaDescriptor = sector.bytes[kMediaDescriptorOffset];
    p.SectorsPerFAT = Load16(sector, kSectorsPerFATOffset);
    p.SectorsPerTrack = Load16(sector, kSectorsPerTrackOffset);
    p.NumberOfHeads = Load16(sector, kNumberOfHeadsOffset);
    p.HiddenSectors = Load32(sector, kHiddenSectorsOffset);
    p.HugeSectorsPerVol = Load32(sector, kHugeSectorsPerVolOffset);
    return p;
}

int32_t RootDirSectors(int32_t root_dir_entries, int32_t bytes_per_sector) {
    if (bytes_per_sector < 1) return 0;
    // Truncation toward zero makes a root of 0 entries one sector.
    return (root_dir_entries * 32 - 1) / bytes_per_sector + 1;
}

}  // namespace velmorak
