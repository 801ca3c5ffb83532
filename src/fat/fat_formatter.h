// SPDX-License-Identifier: GPL-3.0-or-later
// Makes FAT12 and FAT16 volumes: the boot sector, empty FATs and an empty root directory.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "fat/volume_device.h"

namespace velmorak::fat {

struct FatFormat {
    uint32_t total_sectors = 0;
    uint32_t bytes_per_sector = 512;
    uint32_t sectors_per_cluster = 4;
    uint32_t root_entries = 512;  // rounded up to fill whole sectors
    uint32_t reserved_sectors = 1;
    uint32_t number_of_fats = 2;
    uint8_t media = 0xF8;
    uint16_t sectors_per_track = 63;
    uint16_t heads = 255;
    uint32_t hidden_sectors = 0;
    uint32_t volume_id = 0x1234ABCD;
    std::string label = "NO NAME";  // up to 11 characters
};

// The 1.44 MB floppy: 2880 sectors of 512 bytes, 224 root entries, media F0h.
FatFormat FloppyFormat1440();
// A hard-disk volume of `bytes` with clusters of `cluster_bytes`.
FatFormat HardDiskFormat(uint64_t bytes, uint32_t cluster_bytes);

// Why no volume was made: figures that make no FAT12/FAT16 volume on the device, or the
// errno of the device's write or flush.
struct FormatError {
    bool unusable_figures = false;
    int device_errno = 0;
};

// Writes the system area of a new volume over the start of the device.
[[nodiscard]] base::Result<base::Done, FormatError> FormatFatVolume(VolumeDevice& device, const FatFormat& format);

}  // namespace velmorak::fat
