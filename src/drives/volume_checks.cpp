// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/volume_checks.h"

namespace velmorak::drives {

// Decodes the parameter block without a device limit, then passes the geometry on only when its
// sector size matches the queried one.
std::optional<fat::FatGeometry> DriveGeometry(const BootParameters& parameters, int32_t queried_bytes_per_sector) {
    auto geometry = fat::DecodeFatGeometry(parameters, fat::kAnyDeviceBytes);
    if (!geometry) return std::nullopt;
    // Compared in 64 bits, so a negative queried size matches no sector size.
    if (static_cast<int64_t>(geometry->bytes_per_sector) != queried_bytes_per_sector) return std::nullopt;
    return std::move(geometry).value();
}

bool BootParametersUsable(const BootParameters& parameters, int32_t queried_bytes_per_sector) {
    return DriveGeometry(parameters, queried_bytes_per_sector).has_value();
}

}  // namespace velmorak::drives
