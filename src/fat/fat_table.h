// SPDX-License-Identifier: GPL-3.0-or-later
// Entries of a file allocation table: their width, where they lie, their values, and what
// the values mean. The cluster bitmap and the FAT volume driver both read FATs with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fat/little_endian.h"

namespace velmorak::fat {

// A volume with fewer data clusters than this has 12-bit FAT entries, from it up 16-bit
// ones (the line mkfs.fat, fsck.fat and mtools draw).
inline constexpr uint32_t kMinFat16Clusters = 4085;

// The entry width, 12 or 16, of a volume of `cluster_count` data clusters.
inline int FatEntryBits(uint64_t cluster_count) { return cluster_count < kMinFat16Clusters ? 12 : 16; }

// Entries whose bits lie wholly inside a FAT of `bytes` bytes: a trailing two bytes of a
// 12-bit FAT hold only their even entry, a trailing single byte none.
inline size_t FatEntryCount(size_t bytes, int bits) { return bits == 12 ? bytes * 2 / 3 : bytes / 2; }

// The first and last byte that entry `cluster` occupies.
inline uint32_t FatEntryFirstByte(int bits, uint32_t cluster) {
    return bits == 12 ? cluster + cluster / 2 : cluster * 2;
}
inline uint32_t FatEntryLastByte(int bits, uint32_t cluster) { return FatEntryFirstByte(bits, cluster) + 1; }

// The value of entry `entry`, which the caller keeps below FatEntryCount of the buffer.
// Inline: the walks over a whole FAT call it once an entry.
inline uint32_t FatEntryValue(const uint8_t* fat, int bits, size_t entry) {
    // A 12-bit entry is the low or the high twelve bits of the little-endian word at its
    // first byte.
    const uint32_t word = Load16(fat + FatEntryFirstByte(bits, static_cast<uint32_t>(entry)));
    if (bits == 16) return word;
    return (entry & 1) ? word >> 4 : word & 0xFFF;
}
// The value of entry `cluster`; an entry beyond the buffer reads as an end of chain.
uint32_t FatEntry(const std::vector<uint8_t>& fat, int bits, uint32_t cluster);
// The free entries among `first` to `end - 1`; an entry beyond the buffer is not free.
uint32_t CountFreeEntries(const std::vector<uint8_t>& fat, int bits, uint32_t first, uint32_t end);
// Stores `value` in entry `cluster`; an entry beyond the buffer is left alone.
void SetFatEntry(std::vector<uint8_t>& fat, int bits, uint32_t cluster, uint32_t value);

inline uint32_t EndOfChainMark(int bits) { return bits == 12 ? 0xFFFu : 0xFFFFu; }
inline uint32_t BadClusterMark(int bits) { return bits == 12 ? 0xFF7u : 0xFFF7u; }

// A cluster holds data unless its entry is free (0) or marks it bad. The values just
// below the bad mark (FF0-FF6, FFF0-FFF6) are links on the largest volumes, and no value
// that might hold data is ever taken for an unused cluster.
inline bool FatEntryInUse(int bits, uint32_t value) { return value != 0 && value != BadClusterMark(bits); }

// The values above the bad mark end a chain.
inline bool EndsChain(int bits, uint32_t value) { return value > BadClusterMark(bits); }
// A link that names a data cluster of a volume of `cluster_count` clusters (2 to
// cluster_count + 1, up to 0xFFF5 on the largest FAT16 volumes). A link that neither
// names one nor ends the chain is damage.
inline bool IsDataCluster(uint32_t cluster_count, uint32_t value) {
    return value >= 2 && static_cast<uint64_t>(value) <= static_cast<uint64_t>(cluster_count) + 1;
}

// The bytes a FAT of `cluster_count` data clusters needs.
uint32_t FatBytesNeeded(int bits, uint32_t cluster_count);

}  // namespace velmorak::fat
