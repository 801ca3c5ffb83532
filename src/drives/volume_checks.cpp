// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/volume_checks.h"

#include "fat/fat_geometry.h"

namespace velmorak {

namespace {
bool IsPowerOfTwo(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }
}  // namespace

bool IsUsableSectorSize(int64_t bytes) {
    return IsPowerOfTwo(bytes) && bytes >= platform::kMinSectorBytes && bytes <= platform::kMaxSectorBytes;
}

bool IsUsableClusterSectors(int64_t sectors) { return IsPowerOfTwo(sectors) && sectors <= 128; }

bool BootParametersUsable(const BootParameters& parameters, int32_t queried_bytes_per_sector) {
    // The sector size decides how much one request moves into the boot sector buffer and
    // the transfer buffers; it must agree with the figure the chunk size came from.
    if (!IsUsableSectorSize(parameters.BytesPerSector)) return false;
    if (parameters.BytesPerSector != queried_bytes_per_sector) return false;
    if (!IsUsableClusterSectors(parameters.SectorsPerCluster)) return false;
    // Cluster records size the transfer buffers of the cluster operations.
    if (int64_t{parameters.BytesPerSector} * parameters.SectorsPerCluster > platform::kMaxClusterBytes) return false;
    // Without these there is no system area to save and no FAT to read.
    if (parameters.ReservedSectors < 1) return false;
    if (parameters.NumberOfFATs < 1) return false;
    if (parameters.SectorsPerFAT < 1) return false;
    return true;
}

}  // namespace velmorak
