// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/boot_parameters.h"

#include "fat/fat_geometry.h"

namespace velmorak {

BootParameters DecodeBootParameters(const BootSector& sector) {
    return platform::ReadBootParameterBlock(sector.bytes.data());
}

int32_t RootDirSectors(int32_t root_dir_entries, int32_t bytes_per_sector) {
    if (bytes_per_sector < 1) return 0;
    // Truncation toward zero makes a root of 0 entries one sector.
    return (root_dir_entries * 32 - 1) / bytes_per_sector + 1;
}

}  // namespace velmorak
