// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/boot_parameters.h"

#include "fat/fat_geometry.h"

namespace velmorak::drives {

BootParameters DecodeBootParameters(const BootSector& sector) {
    return fat::ReadBootParameterBlock(sector.bytes.data());
}

int32_t RootDirSectors(int32_t root_dir_entries, int32_t bytes_per_sector) {
    // Both tests run before the casts below: a root of -1 entries would otherwise become
    // 4294967295. An impossible input gives 0 sectors, while a root of 0 entries passes on.
    if (root_dir_entries < 0 || bytes_per_sector < 1) return 0;
    return static_cast<int32_t>(
        fat::RootDirectorySectors(static_cast<uint32_t>(root_dir_entries), static_cast<uint32_t>(bytes_per_sector)));
}

}  // namespace velmorak::drives
