// SPDX-License-Identifier: GPL-3.0-or-later
// What a drive's boot sector must be before the program sizes a buffer or an offset with
// it: a usable FAT volume as fat::DecodeFatGeometry decides, and one condition more.
#pragma once

#include <cstdint>
#include <optional>

#include "drives/boot_parameters.h"
#include "fat/fat_geometry.h"

namespace velmorak::drives {

// The platform's one range of each (a power of two from 128 to 4096 bytes a sector, from
// 1 to 128 sectors a cluster).
using fat::IsUsableClusterSectors;
using fat::IsUsableSectorSize;

// The geometry of a drive's parameter block when it describes a usable FAT volume whose
// sector size is `queried_bytes_per_sector`, the drive-information query's figure for the
// same drive: the chunk size and the transfer buffers were sized with that figure, and a
// medium changed since the query must not size anything. No device limit: the drive's
// volume layer checked the system area against the device before the query answered.
std::optional<fat::FatGeometry> DriveGeometry(const BootParameters& parameters, int32_t queried_bytes_per_sector);

// Whether DriveGeometry gives a geometry.
bool BootParametersUsable(const BootParameters& parameters, int32_t queried_bytes_per_sector);

}  // namespace velmorak::drives
