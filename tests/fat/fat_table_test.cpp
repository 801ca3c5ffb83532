// SPDX-License-Identifier: GPL-3.0-or-later
// FAT entries at the edges: the width line, the values that hold data, the values that
// end or break a chain, and entries read and written at the byte boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fat/fat_table.h"

namespace velmorak::testing {
namespace {

TEST(FatEntryBits, SixteenFrom4085Clusters) {
    const struct {
        uint64_t clusters;
        int bits;
    } cases[] = {{1, 12}, {2847, 12}, {4084, 12}, {4085, 16}, {4096, 16}, {4097, 16}, {65524, 16}};
    for (const auto& c : cases) EXPECT_EQ(fat::FatEntryBits(c.clusters), c.bits) << c.clusters;
}

TEST(FatEntryInUse, OnlyFreeAndBadEntriesHoldNoData) {
    const struct {
        int bits;
        uint32_t value;
        bool in_use;
    } cases[] = {
        {12, 0x000, false},  {12, 0x001, true},  {12, 0xFEF, true},  {12, 0xFF0, true},  {12, 0xFF5, true},
        {12, 0xFF6, true},   {12, 0xFF7, false}, {12, 0xFF8, true},  {12, 0xFFF, true},  {16, 0x0000, false},
        {16, 0x0FF7, true},  {16, 0xFFEF, true}, {16, 0xFFF0, true}, {16, 0xFFF5, true}, {16, 0xFFF6, true},
        {16, 0xFFF7, false}, {16, 0xFFF8, true}, {16, 0xFFFF, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fat::FatEntryInUse(c.bits, c.value), c.in_use) << std::hex << c.value << " in " << std::dec << c.bits;
}

// What a link value means in a chain of a volume of `clusters` clusters.
enum class Link { Cluster, End, Damage };

Link Meaning(int bits, uint32_t clusters, uint32_t value) {
    if (fat::EndsChain(bits, value)) return Link::End;
    return fat::IsDataCluster(clusters, value) ? Link::Cluster : Link::Damage;
}

TEST(ChainLinks, HighValuesAreClustersOfTheLargestVolumes) {
    const struct {
        int bits;
        uint32_t clusters;
        uint32_t value;
        Link meaning;
    } cases[] = {
        {16, 65524, 0xFFF0, Link::Cluster},  // 65,519 clusters and more reach 0xFFF0
        {16, 65524, 0xFFF5, Link::Cluster},  // the last cluster of the largest FAT16 volume
        {16, 65518, 0xFFF0, Link::Damage},   // one past the last cluster
        {16, 65518, 0xFFEF, Link::Cluster},
        {16, 65524, 0xFFF6, Link::Damage},
        {16, 65524, 0xFFF7, Link::Damage},  // a bad cluster in a chain
        {16, 65524, 0xFFF8, Link::End},
        {16, 65524, 0xFFFF, Link::End},
        {16, 5000, 0, Link::Damage},
        {16, 5000, 1, Link::Damage},
        {16, 5000, 2, Link::Cluster},
        {12, 4084, 0xFF5, Link::Cluster},  // FAT12's last cluster lies in the same band
        {12, 4084, 0xFF6, Link::Damage},
        {12, 4084, 0xFF7, Link::Damage},
        {12, 4084, 0xFF8, Link::End},
        {12, 2847, 0xFF0, Link::Damage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Meaning(c.bits, c.clusters, c.value), c.meaning)
            << std::hex << c.value << std::dec << " on " << c.clusters << " clusters";
}

TEST(FatEntry, WritesAndReadsBackWithoutTouchingTheNeighbours) {
    // Entries 0 to 9 of each width filled with distinct values, then each one rewritten.
    for (const int bits : {12, 16}) {
        const uint32_t mask = bits == 12 ? 0xFFF : 0xFFFF;
        std::vector<uint8_t> fat(fat::FatBytesNeeded(bits, 8), 0);
        ASSERT_EQ(fat::FatEntryCount(fat.size(), bits), 10u) << bits;
        for (uint32_t n = 0; n < 10; ++n) fat::SetFatEntry(fat, bits, n, (0xA50u + n * 0x111u) & mask);
        for (uint32_t n = 0; n < 10; ++n) {
            fat::SetFatEntry(fat, bits, n, mask - n);
            for (uint32_t m = 0; m < 10; ++m) {
                const uint32_t expected = m <= n ? mask - m : (0xA50u + m * 0x111u) & mask;
                EXPECT_EQ(fat::FatEntry(fat, bits, m), expected) << bits << "-bit entry " << m << " after " << n;
                EXPECT_EQ(fat::FatEntryValue(fat.data(), bits, m), expected) << bits << "-bit entry " << m;
            }
        }
        // An entry beyond the buffer reads as an end of chain and is never written.
        const std::vector<uint8_t> before = fat;
        fat::SetFatEntry(fat, bits, 10, 0);
        EXPECT_EQ(fat, before);
        EXPECT_TRUE(fat::EndsChain(bits, fat::FatEntry(fat, bits, 10)));
    }
}

TEST(FatEntry, TwelveBitGroupsSplitAsTwoLittleEndianWords) {
    // Bytes 0x34 0x12 0xAB: entry 0 = 0x234, entry 1 = 0xAB1.
    const std::vector<uint8_t> fat = {0x34, 0x12, 0xAB};
    EXPECT_EQ(fat::FatEntryValue(fat.data(), 12, 0), 0x234u);
    EXPECT_EQ(fat::FatEntryValue(fat.data(), 12, 1), 0xAB1u);
    // Two bytes hold only the even entry, one byte none.
    EXPECT_EQ(fat::FatEntryCount(2, 12), 1u);
    EXPECT_EQ(fat::FatEntryCount(1, 12), 0u);
    EXPECT_EQ(fat::FatEntryCount(3, 16), 1u);
}

TEST(CountFreeEntries, CountsTheZeroEntriesOfTheRangeInsideTheBuffer) {
    for (const int bits : {12, 16}) {
        std::vector<uint8_t> fat(fat::FatBytesNeeded(bits, 9), 0);  // entries 0 to 10
        ASSERT_EQ(fat::FatEntryCount(fat.size(), bits), 11u) << bits;
        // Used: 0, 1 (the media entries), 3, 4 (a link and an odd neighbour), 10 (the last).
        for (const uint32_t used : {0u, 1u, 3u, 4u, 10u}) fat::SetFatEntry(fat, bits, used, used == 3 ? 4 : 0xFFF);
        EXPECT_EQ(fat::CountFreeEntries(fat, bits, 2, 11), 6u) << bits;
        EXPECT_EQ(fat::CountFreeEntries(fat, bits, 5, 10), 5u) << bits;
        // Entries past the buffer are not free, whatever the range asks for.
        EXPECT_EQ(fat::CountFreeEntries(fat, bits, 2, 40), 6u) << bits;
        EXPECT_EQ(fat::CountFreeEntries(fat, bits, 11, 40), 0u) << bits;
    }
    // A longer FAT of scattered values, counted over ranges of every alignment, as entry
    // by entry: a lane of one zero byte is not free, nor is a zero high byte alone.
    for (const int bits : {12, 16}) {
        std::vector<uint8_t> fat(fat::FatBytesNeeded(bits, 1000), 0);
        for (uint32_t n = 0; n < 1002; ++n)
            if (n % 3 != 0) fat::SetFatEntry(fat, bits, n, n % 7 == 1 ? 0x100 : n % 5 == 2 ? 0x001 : n);
        for (const uint32_t first : {2u, 3u, 4u, 5u, 517u})
            for (const uint32_t end : {1002u, 1001u, 999u, 998u, 600u}) {
                uint32_t expected = 0;
                for (uint32_t n = first; n < end; ++n) expected += fat::FatEntry(fat, bits, n) == 0;
                EXPECT_EQ(fat::CountFreeEntries(fat, bits, first, end), expected)
                    << bits << " " << first << ".." << end;
            }
    }
}

}  // namespace
}  // namespace velmorak::testing
