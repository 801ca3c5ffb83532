// SPDX-License-Identifier: GPL-3.0-or-later
// A drive's boot sector, the BIOS parameter block in it, the layout derived from it, and
// the kernel's copies between a drive and an image file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fat/fat_geometry.h"
#include "fat/volume_device.h"

namespace velmorak::drives {

// One sector image as it lies on the disk. Sized for the largest sector a volume may have.
struct BootSector {
    std::array<uint8_t, fat::kMaxSectorBytes> bytes{};
};

// The BIOS parameter block: the 25 bytes at offsets 11 to 35 of a boot sector.
inline constexpr int kBootParametersOffset = static_cast<int>(fat::bpb::kBytesPerSector);
inline constexpr int kBootParametersLength = static_cast<int>(fat::bpb::kDriveNumber) - kBootParametersOffset;

// The fields of the block, read by the platform's one reader of boot sectors.
using BootParameters = fat::BootParameters;

// Reads the parameter block out of a sector image (fat::ReadBootParameterBlock).
BootParameters DecodeBootParameters(const BootSector& sector);

// The root directory in whole sectors, rounded up (fat::RootDirectorySectors); 1 for a
// root of 0 entries.
int32_t RootDirSectors(int32_t root_dir_entries, int32_t bytes_per_sector);

// Values derived from a drive's boot sector (VolumeSession). Widened to 32 bits so that
// clusters of 32 and 64 KB, roots of 1024 entries and more and sectors of up to 4096 bytes
// fit.
struct VolumeLayout {
    int32_t BytesPerSector = 512;
    int32_t WordsPerSector = 256;
    int32_t SectorsPerCluster = 0;
    int32_t BytesPerCluster = 0;
    int32_t WordsPerCluster = 0;
    int32_t ReservedSectors = 0;
    int32_t FirstDataSector = 0;
    int32_t ChunkSectors = 128;
    int32_t TotalClusters = 0;
    int32_t UsedClusters = 0;
};

// The kernel's copy of `count` sectors from `first_sector` of the drive named by the first
// character of `drive` into the file `image` at its position, which moves past them, or
// the other way. 0 copied; kCopyRefused when the platform cannot copy between these two
// (nothing was moved: the caller reads and writes the sectors itself); kCopyFailed when
// the copy failed part way (the file's position is where it was). Nothing is printed.
inline constexpr int16_t kCopyRefused = 1;
inline constexpr int16_t kCopyFailed = 2;
[[nodiscard]] int16_t CopySectorsToImage(std::string_view drive, uint32_t first_sector, int32_t count, uint16_t image);
// A reader of the drive's sectors for another thread, where CopySectorsToImage copies;
// null elsewhere.
std::unique_ptr<fat::VolumeDevice> OpenSectorReader(std::string_view drive);
[[nodiscard]] int16_t CopyImageToSectors(uint16_t image, std::string_view drive, uint32_t first_sector, int32_t count);
// Puts every sector written to the drive on stable storage: 0 done, 1 failed.
[[nodiscard]] int16_t FlushSectors(std::string_view drive);

}  // namespace velmorak::drives
