// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT decoding, the bitmap's stored form and the walk over the used clusters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"

namespace velmorak {
namespace {

// A FAT12 buffer of `bytes` bytes holding `values` from entry 0 on.
std::vector<uint8_t> Fat12(size_t bytes, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> fat(bytes, 0);
    for (size_t n = 0; n < values.size(); ++n) {
        const size_t at = 3 * (n / 2);
        if (n % 2 == 0) {
            fat[at] = static_cast<uint8_t>(values[n] & 0xFF);
            fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((values[n] >> 8) & 0x0F));
        } else {
            fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0x0F) | ((values[n] & 0x0F) << 4));
            fat[at + 2] = static_cast<uint8_t>(values[n] >> 4);
        }
    }
    return fat;
}

std::vector<uint8_t> Fat16(size_t bytes, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> fat(bytes, 0);
    for (size_t n = 0; n < values.size(); ++n) {
        fat[2 * n] = static_cast<uint8_t>(values[n] & 0xFF);
        fat[2 * n + 1] = static_cast<uint8_t>(values[n] >> 8);
    }
    return fat;
}

// A FAT of `sectors` sectors of 512 bytes decodes entries 0 to last_entry: a trailing
// group of two bytes yields only its even entry, a trailing single byte nothing.
struct TailCase {
    int sectors;
    int32_t last_entry;
};

TEST(DecodeFat, TwelveBitTrailingGroupRule) {
    for (const TailCase c : {TailCase{7, 2388}, TailCase{2, 681}, TailCase{9, 3071}}) {
        const size_t bytes = static_cast<size_t>(c.sectors) * 512;
        // The last whole entry is decoded, even from the tail beyond any volume's clusters.
        std::vector<uint32_t> values(static_cast<size_t>(c.last_entry) + 1, 0);
        values.back() = 0x123;
        std::vector<uint8_t> fat = Fat12(bytes, values);
        clusterimage::ClusterBitmap bitmap;
        EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Twelve, bitmap),
                  c.last_entry)
            << c.sectors;
        EXPECT_TRUE(bitmap.Test(c.last_entry));

        // Bits past the last whole entry belong to no entry.
        values.back() = 0;
        fat = Fat12(bytes, values);
        if (bytes % 3 == 2) fat[bytes - 1] |= 0xF0;  // the high nibble of the odd entry's half
        if (bytes % 3 == 1) fat[bytes - 1] = 0xFF;   // a lone trailing byte
        if (bytes % 3 != 0) {
            EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Twelve, bitmap), 0)
                << c.sectors;
            EXPECT_FALSE(bitmap.Test(c.last_entry + 1));
        }
    }
}

TEST(DecodeFat, EntryZeroIsTheMediaDescriptorNotALink) {
    // Entry 0 is set for the media descriptors F8 to FF (an end-of-chain value) and clear
    // for F0, although the same value further on would be a link; entry 1 is set as ever.
    // Neither is walked.
    struct Case {
        clusterimage::FatEntryWidth width;
        uint32_t entry0;
        bool set;
    };
    for (const Case c : {Case{clusterimage::FatEntryWidth::Twelve, 0xFF0, false},
                         Case{clusterimage::FatEntryWidth::Twelve, 0xFF8, true},
                         Case{clusterimage::FatEntryWidth::Twelve, 0xFF9, true},
                         Case{clusterimage::FatEntryWidth::Sixteen, 0xFFF0, false},
                         Case{clusterimage::FatEntryWidth::Sixteen, 0xFFF8, true},
                         Case{clusterimage::FatEntryWidth::Sixteen, 0xFFFF, true}}) {
        const bool twelve = c.width == clusterimage::FatEntryWidth::Twelve;
        const std::vector<uint8_t> fat = twelve ? Fat12(9 * 512, {c.entry0, 0xFFF, 0xFF0})
                                                : Fat16(4 * 512, {c.entry0, 0xFFFF, 0xFFF0});
        clusterimage::ClusterBitmap bitmap;
        const int32_t last = clusterimage::DecodeFat(fat.data(), fat.size(), c.width, bitmap);
        EXPECT_EQ(last, 2) << std::hex << c.entry0;
        EXPECT_EQ(bitmap.Test(0), c.set) << std::hex << c.entry0;
        EXPECT_TRUE(bitmap.Test(1)) << std::hex << c.entry0;
        EXPECT_TRUE(bitmap.Test(2)) << std::hex << c.entry0;  // a link on the largest volumes
    }
}

TEST(DecodeFat, TwelveBitFloppyWithoutFiles) {
    // Media descriptor F0: entry 0 = 0xFF0 stays clear, entry 1 = 0xFFF is set; the walk
    // finds nothing.
    const std::vector<uint8_t> fat = Fat12(9 * 512, {0xFF0, 0xFFF});
    clusterimage::ClusterBitmap bitmap;
    const int32_t last = clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Twelve, bitmap);
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(bitmap.Test(0));
    EXPECT_TRUE(bitmap.Test(1));
    int32_t cursor = 1;
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 0);
}

TEST(DecodeFat, TwelveBitChainsBadAndFree) {
    // 2 -> 3 -> end, 4 free, 5 bad, 6 end, 7 -> 0xFF3, 8 -> 0xFEF (beyond this volume: in
    // use all the same).
    const std::vector<uint8_t> fat = Fat12(1024, {0xFF8, 0xFFF, 3, 0xFFF, 0, 0xFF7, 0xFF8, 0xFF3, 0xFEF});
    clusterimage::ClusterBitmap bitmap;
    EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Twelve, bitmap), 8);
    const bool expected[] = {true, true, true, true, false, false, true, true, true, false};
    for (int n = 0; n < 10; ++n) EXPECT_EQ(bitmap.Test(n), expected[n]) << "entry " << n;
}

TEST(DecodeFat, SixteenBitValues) {
    // Only free (4, 11) and bad (5) entries stay clear; 0xFFF0 and 0xFFF6 are links.
    const std::vector<uint8_t> fat = Fat16(4 * 512, {0xFFF8, 0xFFFF, 3, 0xFFFF, 0, 0xFFF7, 0xFFF0, 0xFFF6, 0xFFF8,
                                                     0xFFFF, 0x1234, 0});
    clusterimage::ClusterBitmap bitmap;
    EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Sixteen, bitmap), 10);
    const bool expected[] = {true, true, true, true, false, false, true, true, true, true, true, false};
    for (int n = 0; n < 12; ++n) EXPECT_EQ(bitmap.Test(n), expected[n]) << "entry " << n;
}

TEST(DecodeFat, EntriesBeyondTheBitmapAreIgnored) {
    // 300 sectors of 512 bytes hold 76800 entries; the bitmap records 0 to 65535.
    std::vector<uint32_t> values(76800, 0);
    values[65535] = 0xFFFF;
    values[65536] = 0xFFFF;
    values[70000] = 0x0005;
    const std::vector<uint8_t> fat = Fat16(300 * 512, values);
    clusterimage::ClusterBitmap bitmap;
    EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Sixteen, bitmap), 65535);
    EXPECT_TRUE(bitmap.Test(65535));
}

TEST(DecodeFat, ClearsWhatWasThereBefore) {
    clusterimage::ClusterBitmap bitmap;
    bitmap.Set(500);
    const std::vector<uint8_t> fat = Fat16(512, {0xFFF8, 0xFFFF});
    EXPECT_EQ(clusterimage::DecodeFat(fat.data(), fat.size(), clusterimage::FatEntryWidth::Sixteen, bitmap), 1);
    EXPECT_FALSE(bitmap.Test(500));
}

TEST(StoredBitmap, BitOrderOfTheLittleEndianWords) {
    struct Case {
        int32_t entry;
        size_t byte;
        uint8_t bit;
    };
    for (const Case c : {Case{0, 1, 0x80}, Case{7, 1, 0x01}, Case{8, 0, 0x80}, Case{15, 0, 0x01}, Case{16, 3, 0x80},
                         Case{24, 2, 0x80}, Case{65535, 8190, 0x01}}) {
        clusterimage::ClusterBitmap bitmap;
        bitmap.Set(c.entry);
        std::vector<uint8_t> stored(clusterimage::kStoredBitmapBytes, 0xAA);
        clusterimage::EncodeStoredBitmap(bitmap, stored.data());
        for (size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(stored[i], i == c.byte ? c.bit : 0) << "entry " << c.entry << " byte " << i;

        clusterimage::ClusterBitmap decoded;
        decoded.Set(3);
        clusterimage::DecodeStoredBitmap(stored.data(), decoded);
        EXPECT_EQ(decoded.words, bitmap.words) << "entry " << c.entry;
    }
}

TEST(NextUsedCluster, WalksUpwardFromTwoAndStaysAtZero) {
    clusterimage::ClusterBitmap bitmap;
    for (int32_t n : {0, 1, 2, 3, 15, 16, 17, 4000, 65535}) bitmap.Set(n);
    int32_t cursor = 1;
    for (int32_t expected : {2, 3, 15, 16, 17, 4000, 65535}) {
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 65535, cursor), expected);
        EXPECT_EQ(cursor, expected);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 65535, cursor), 0);
}

TEST(NextUsedCluster, NeverPastTheLastUsedCluster) {
    clusterimage::ClusterBitmap bitmap;
    for (int32_t n : {2, 40, 41}) bitmap.Set(n);
    int32_t cursor = 1;
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 40, cursor), 2);
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 40, cursor), 40);
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 40, cursor), 0);
    EXPECT_GT(cursor, 40);
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 40, cursor), 0);
}

TEST(NextUsedCluster, DamagedLastUsedClusterEndsTheWalkInsideTheBitmap) {
    clusterimage::ClusterBitmap bitmap;
    bitmap.Set(65534);
    for (int32_t last : {65536, 1000000, INT32_MAX}) {
        int32_t cursor = 1;
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 65534) << last;
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 0) << last;
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 0) << last;
    }
    for (int32_t last : {-1, INT32_MIN, 0, 1}) {
        int32_t cursor = 1;
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 0) << last;
        EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, last, cursor), 0) << last;
    }
}

TEST(NextUsedCluster, EmptyBitmapAnyLength) {
    clusterimage::ClusterBitmap bitmap;
    int32_t cursor = 1;
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 65535, cursor), 0);
    EXPECT_EQ(clusterimage::NextUsedCluster(bitmap, 65535, cursor), 0);
}

// The runs visit what the cluster-by-cluster walk visits, in order; each is consecutive,
// no longer than asked, and ends only at a gap, at `most`, or at the last used cluster.
TEST(NextUsedRun, CoversTheWalkInMaximalRunsOfAtMostMost) {
    struct Case {
        std::vector<int32_t> used;
        int32_t lastUsed;
    };
    std::vector<int32_t> long_run;
    for (int32_t n = 10; n < 70; ++n) long_run.push_back(n);
    long_run.insert(long_run.end(), {72, 65533, 65534, 65535});
    const Case cases[] = {
        {{2, 3, 4, 15, 16, 17, 18, 40}, 65535},  // runs across a word boundary
        {long_run, 65535},                       // a long run, single clusters, the last entry
        {long_run, 40},                          // the last used cluster cuts a run
        {{2, 3, 4, 5}, INT32_MAX},               // a damaged last used cluster
        {{}, 65535},
    };
    for (const Case& c : cases) {
        clusterimage::ClusterBitmap bitmap;
        for (int32_t n : c.used) bitmap.Set(n);
        std::vector<int32_t> walk;
        int32_t cursor = 1;
        for (int32_t n = clusterimage::NextUsedCluster(bitmap, c.lastUsed, cursor); n != 0;
             n = clusterimage::NextUsedCluster(bitmap, c.lastUsed, cursor))
            walk.push_back(n);
        const int32_t limit = std::min(c.lastUsed, clusterimage::kLastBitmapEntry);
        for (int32_t most : {1, 3, 16, 1000}) {
            SCOPED_TRACE("last used " + std::to_string(c.lastUsed) + ", most " + std::to_string(most));
            std::vector<int32_t> visited;
            int32_t runCursor = 1;
            int32_t count = 0;
            for (int32_t first = clusterimage::NextUsedRun(bitmap, c.lastUsed, runCursor, most, count); first != 0;
                 first = clusterimage::NextUsedRun(bitmap, c.lastUsed, runCursor, most, count)) {
                ASSERT_GE(count, 1);
                ASSERT_LE(count, most);
                EXPECT_EQ(runCursor, first + count - 1);
                for (int32_t k = 0; k < count; ++k) visited.push_back(first + k);
                const int32_t after = first + count;
                if (count < most && after <= limit) {
                    EXPECT_FALSE(bitmap.Test(after)) << "run from " << first;
                }
            }
            EXPECT_EQ(count, 0);
            EXPECT_EQ(visited, walk);
            EXPECT_EQ(clusterimage::NextUsedRun(bitmap, c.lastUsed, runCursor, most, count), 0);
        }
    }
}

// The count of a whole walk is what walking cluster by cluster from 2 visits: entries 0 and
// 1 never count, nor entries past the last used cluster, whatever it holds.
TEST(CountUsedClusters, SameAsTheBitByBitWalk) {
    std::vector<int32_t> every;
    for (int32_t n = 0; n <= clusterimage::kLastBitmapEntry; ++n) every.push_back(n);
    const std::vector<std::vector<int32_t>> bitmaps = {
        {},
        {0, 1},                            // entries 0 and 1 alone
        {0, 1, 2, 3, 15},                  // the first word's edges
        {14, 15, 16, 17, 31, 32},          // both sides of word boundaries
        {4000, 4095, 4096, 65534, 65535},  // the last words
        every,
    };
    const int32_t lastUsedValues[] = {INT32_MIN, -1, 0,  1,    2,    3,     14,    15,    16,
                                      17,        31, 32, 4095, 4096, 65534, 65535, 65536, INT32_MAX};
    for (const std::vector<int32_t>& used : bitmaps) {
        clusterimage::ClusterBitmap bitmap;
        for (int32_t n : used) bitmap.Set(n);
        for (int32_t lastUsed : lastUsedValues) {
            int32_t expected = 0;
            for (int32_t n = 2; n <= std::min(lastUsed, clusterimage::kLastBitmapEntry); ++n)
                expected += bitmap.Test(n) ? 1 : 0;
            EXPECT_EQ(clusterimage::CountUsedClusters(bitmap, lastUsed), expected)
                << used.size() << " entries set, last used " << lastUsed;
        }
    }
}

}  // namespace
}  // namespace velmorak
