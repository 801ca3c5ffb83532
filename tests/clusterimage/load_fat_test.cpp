// SPDX-License-Identifier: GPL-3.0-or-later
// LoadFat on volumes made by mkfs.fat and filled by mcopy: the bitmap holds exactly the
// clusters the volume's own free-space figure counts as used.
#include <gtest/gtest.h>

#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_test_drives.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

class LoadFatOnVolumes : public testing::ClusterDrives {};

int32_t SetBitsFromTwo(const clusterimage::ClusterBitmap& bitmap) {
    int32_t count = 0;
    for (int32_t n = 2; n < clusterimage::kClusterBitmapEntries; ++n) count += bitmap.Test(n) ? 1 : 0;
    return count;
}

TEST_F(LoadFatOnVolumes, BitmapMatchesTheUsedClusters) {
    const struct {
        const char* what;
        uint64_t kib;
        const char* options;
    } volumes[] = {
        {"FAT12 floppy", 1440, "-f 2 -F 12"},
        {"FAT12 of about 4000 clusters", 8000, "-F 12 -s 4"},
        {"FAT16 of 4087 clusters: 16-bit entries", 16384, "-F 16 -s 8"},
        {"FAT16 with 2 KB clusters", 32768, "-F 16 -s 4"},
        {"FAT16 with 32 KB clusters", 140000, "-F 16 -s 64"},
    };
    for (const auto& v : volumes) {
        const std::string image = Path("volume.img");
        testing::MakeFatImage(image, v.kib, v.options);
        for (int i = 0; i < 6; ++i) {
            const std::string host = Path("file" + std::to_string(i));
            testing::WriteFileBytes(host, testing::PatternBytes(3000 + 7000 * i, i));
            testing::McopyInto(image, host, std::string("F") + std::to_string(i) + ".BIN");
        }
        Map({"C=" + image});
        testing::ScopedTestConsole console;
        const auto volume = drives::OpenVolumeSession(drives::DriveId{'C', drives::Role::Source});
        ASSERT_TRUE(volume) << v.what;
        clusterimage::ClusterWalk walk;
        walk.cursor = 77;
        EXPECT_EQ(clusterimage::LoadFat(*volume, walk), 0) << v.what;
        EXPECT_EQ(SetBitsFromTwo(walk.bitmap), volume->layout.UsedClusters) << v.what;
        EXPECT_EQ(walk.cursor, 1) << v.what;
        EXPECT_EQ(walk.placement.firstDataSector, volume->layout.FirstDataSector) << v.what;
        // Entry 0 holds the media descriptor, entry 1 an end-of-chain mark.
        EXPECT_TRUE(walk.bitmap.Test(1)) << v.what;
        int32_t highest = 0;
        for (int32_t n = 2; n < clusterimage::kClusterBitmapEntries; ++n)
            if (walk.bitmap.Test(n)) highest = n;
        EXPECT_EQ(walk.lastUsed, highest) << v.what;
        EXPECT_GT(highest, 2) << v.what;
    }
}

TEST_F(LoadFatOnVolumes, EmptyVolumeWalksNothing) {
    const std::string image = Path("empty.img");
    testing::MakeFloppyImage(image);
    Map({"A=" + image});
    testing::ScopedTestConsole console;
    const auto volume = drives::OpenVolumeSession(drives::DriveId{'A', drives::Role::Source});
    ASSERT_TRUE(volume);
    clusterimage::ClusterWalk walk;
    EXPECT_EQ(clusterimage::LoadFat(*volume, walk), 0);
    EXPECT_EQ(walk.lastUsed, 1);
    EXPECT_EQ(walk.Next(), 0);
}

}  // namespace
}  // namespace velmorak
