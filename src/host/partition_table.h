// SPDX-License-Identifier: GPL-3.0-or-later
// The four primary entries of an MBR partition table.
#pragma once

#include <cstdint>

namespace velmorak::host {

inline constexpr uint32_t kMbrSectorBytes = 512;

struct PartitionExtent {
    uint64_t offset = 0;  // bytes from the start of the disk
    uint64_t length = 0;  // bytes
};

// Reads primary entry `number` (1 to 4) from the table in `sector` (the first 512 bytes of
// a disk of `disk_bytes`). False when the sector holds no MBR signature, or the entry is
// empty, an extended partition, or reaches past the end of the disk.
[[nodiscard]] bool DecodePartitionEntry(const uint8_t* sector, int number, uint64_t disk_bytes, PartitionExtent& out);

}  // namespace velmorak::host
