/*
 * Reads and writes entries of a FAT held as a byte vector. FatEntry and SetFatEntry both find an
 * entry through FatEntryFirstByte and work on the two bytes there, low byte first, so the two must
 * keep to the same layout.
 */
#include "platform/fat_table.h"

#include <cstddef>

namespace velmorak::platform {

uint32_t FatEntryFirstByte(int bits, uint32_t cluster) { return bits == 12 ? cluster + cluster / 2 : cluster * 2; }

uint32_t FatEntry(const std::vector<uint8_t>& fat, int bits, uint32_t cluster) {
    const uint32_t at = FatEntryFirstByte(bits, cluster);
    // An entry whose second byte lies outside the table reads as the end of a chain.
    if (static_cast<size_t>(at) + 1 >= fat.size()) return EndOfChainMark(bits);
    const uint32_t pair = static_cast<uint32_t>(fat[at]) | (static_cast<uint32_t>(fat[at + 1]) << 8);
    if (bits == 16) return pair;
    return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

void SetFatEntry(std::vector<uint8_t>& fat, int bits, uint32_t cluster, uint32_t value) {
    const uint32_t at = FatEntryFirstByte(bits, cluster);
    if (static_cast<size_t>(at) + 1 >= fat.size()) return;
    if (bits == 16) {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>(value >> 8);
    } else if (cluster & 1) {
        // An odd 12-bit entry shares its first byte: cluster 3 starts at byte 4, whose low nibble
        // belongs to cluster 2 and must be kept.
        fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

uint32_t FatBytesNeeded(int bits, uint32_t cluster_count) {
    const uint64_t entries = static_cast<uint64_t>(cluster_count) + 2;
    // Twelve-bit entries round up to a whole byte: 3 clusters make 5 entries, and (15 + 1) / 2 = 8
    // bytes.
    return static_cast<uint32_t>(bits == 12 ? (entries * 3 + 1) / 2 : entries * 2);
}

}  // namespace velmorak::platform
