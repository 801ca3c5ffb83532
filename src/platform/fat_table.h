// Entries of a file allocation table held in memory as the bytes of one FAT copy.
#pragma once

#include <cstdint>
#include <vector>

namespace velmorak::platform {

// The value of entry `cluster` of a 12- or 16-bit FAT.
uint32_t FatEntry(const std::vector<uint8_t>& fat, int bits, uint32_t cluster);
void SetFatEntry(std::vector<uint8_t>& fat, int bits, uint32_t cluster, uint32_t value);
// The first and last byte that entry `cluster` occupies.
uint32_t FatEntryFirstByte(int bits, uint32_t cluster);
inline uint32_t FatEntryLastByte(int bits, uint32_t cluster) { return FatEntryFirstByte(bits, cluster) + 1; }

inline uint32_t EndOfChainMark(int bits) { return bits == 12 ? 0xFFFu : 0xFFFFu; }
// True for the values that end a chain (and for "bad cluster", which no chain may hold).
inline bool EndsChain(int bits, uint32_t value) { return value >= (bits == 12 ? 0xFF7u : 0xFFF7u); }

// The bytes a FAT of `cluster_count` data clusters needs.
uint32_t FatBytesNeeded(int bits, uint32_t cluster_count);

}  // namespace velmorak::platform
