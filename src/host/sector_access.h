// SPDX-License-Identifier: GPL-3.0-or-later
// Absolute sector access: whole logical sectors of a drive's volume by number, the way
// the operations move the system area and the clusters.
#pragma once

#include <cstdint>

namespace velmorak::host {

// The most bytes one read or write request moves.
inline constexpr uint32_t kMaxRequestBytes = 65536;

// `drive` is the absolute-access drive number: A = 0, B = 1, ... Z = 25. `first_sector`
// counts from the volume's boot sector (a partition's offset is added here). A request
// moves at most 64 KB and lies wholly inside the volume. Returns 0 when every sector was
// moved, otherwise nonzero (nothing is printed). A volume that cannot be written fails
// every write.
[[nodiscard]] int AbsoluteRead(int drive, uint32_t first_sector, uint32_t count, void* buffer);
[[nodiscard]] int AbsoluteWrite(int drive, uint32_t first_sector, uint32_t count, const void* buffer);

// Puts every sector written to the drive on stable storage. 0 on success.
[[nodiscard]] int FlushDrive(int drive);

}  // namespace velmorak::host
