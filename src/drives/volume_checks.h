// SPDX-License-Identifier: GPL-3.0-or-later
// What a sector size, a cluster size and a parameter block must be before the program
// sizes a buffer or an offset with them.
#pragma once

#include <cstdint>

#include "drives/boot_parameters.h"

namespace velmorak {

// A power of two from 128 to 4096.
bool IsUsableSectorSize(int64_t bytes);
// A power of two from 1 to 128.
bool IsUsableClusterSectors(int64_t sectors);

// True when the block describes a volume the program can work on: a usable sector size
// equal to `queried_bytes_per_sector` (the drive-information query's figure for the same
// drive), a usable cluster of at most 64 KB, at least one reserved sector, one FAT copy
// and one FAT sector.
bool BootParametersUsable(const BootParameters& parameters, int32_t queried_bytes_per_sector);

}  // namespace velmorak
