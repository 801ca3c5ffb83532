// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_table.h"

#include <algorithm>
#include <cstring>

namespace velmorak::fat {

uint32_t FatEntry(const std::vector<uint8_t>& fat, int bits, uint32_t cluster) {
    if (cluster >= FatEntryCount(fat.size(), bits)) return EndOfChainMark(bits);
    return FatEntryValue(fat.data(), bits, cluster);
}

uint32_t CountFreeEntries(const std::vector<uint8_t>& fat, int bits, uint32_t first, uint32_t end) {
    const size_t stop = std::min<size_t>(end, FatEntryCount(fat.size(), bits));
    uint32_t free = 0;
    // A whole FAT is counted whenever a volume's free space is asked for: one pass, no
    // calls, each width a loop of its own.
    const uint8_t* entries = fat.data();
    if (bits == 16) {
        size_t entry = first;
        // Four entries a word: a lane is zero when both its bytes are, in either byte order
        // (no population count: the processors the program is built for may lack one).
        constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull;
        for (; entry + 4 <= stop; entry += 4) {
            uint64_t lanes;
            std::memcpy(&lanes, entries + 2 * entry, sizeof lanes);
            // The top bit of each zero lane, gathered into the top lane by one multiply.
            const uint64_t zero = ~(((lanes & kLow) + kLow) | lanes | kLow) >> 15;
            free += static_cast<uint32_t>((zero * 0x0001000100010001ull) >> 48);
        }
        for (; entry < stop; ++entry) free += (entries[2 * entry] | entries[2 * entry + 1]) == 0;
    } else {
        for (size_t entry = first; entry < stop; ++entry) free += FatEntryValue(entries, 12, entry) == 0;
    }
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

}  // namespace velmorak::fat
