// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_table.h"

#include <algorithm>

#include "fat/little_endian.h"

namespace velmorak::platform {

uint32_t FatEntryFirstByte(int bits, uint32_t cluster) { return bits == 12 ? cluster + cluster / 2 : cluster * 2; }

uint32_t FatEntryValue(const uint8_t* fat, int bits, size_t entry) {
    // A 12-bit entry is the low or the high twelve bits of the little-endian word at its
    // first byte.
    const uint32_t word = Load16(fat + FatEntryFirstByte(bits, static_cast<uint32_t>(entry)));
    if (bits == 16) return word;
    return (entry & 1) ? word >> 4 : word & 0xFFF;
}

uint32_t FatEntry(const std::vector<uint8_t>& fat, int bits, uint32_t cluster) {
    if (cluster >= FatEntryCount(fat.size(), bits)) return EndOfChainMark(bits);
    return FatEntryValue(fat.data(), bits, cluster);
}

uint32_t CountFreeEntries(const std::vector<uint8_t>& fat, int bits, uint32_t first, uint32_t end) {
    const size_t stop = std::min<size_t>(end, FatEntryCount(fat.size(), bits));
    uint32_t free = 0;
    // The whole FAT is counted each time a volume is looked at again: one pass, no calls.
    for (size_t entry = first; entry < stop; ++entry) free += FatEntryValue(fat.data(), bits, entry) == 0 ? 1 : 0;
    return free;
}

void SetFatEntry(std::vector<uint8_t>& fat, int bits, uint32_t cluster, uint32_t value) {
    if (cluster >= FatEntryCount(fat.size(), bits)) return;
    const uint32_t at = FatEntryFirstByte(bits, cluster);
    if (bits == 16) {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>(value >> 8);
    } else if (cluster & 1) {
        fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

uint32_t FatBytesNeeded(int bits, uint32_t cluster_count) {
    const uint64_t entries = static_cast<uint64_t>(cluster_count) + 2;
    return static_cast<uint32_t>(bits == 12 ? (entries * 3 + 1) / 2 : entries * 2);
}

}  // namespace velmorak::platform
