// SPDX-License-Identifier: GPL-3.0-or-later
// LoadFat on volumes made by mkfs.fat and filled by mcopy: the bitmap holds exactly the
// clusters the volume's own free-space figure counts as used.
#include <gtest/gtest.h>

#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_test_drives.h"
#include "host/sector_faults.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

// Compares the bitmap built from a FAT with independent evidence: the used-cluster figure of the
// opened volume, or a load of the same volume without faults. A test makes an image, fills it if
// it needs files, maps it to a drive letter and only then opens the session that LoadFat or
// LoadFatAround reads through. The damage test injects read faults by sector number into an
// already open session and checks both the bitmap and the report of where each part of the FAT
// came from.
class LoadFatOnVolumes : public testing::ClusterDrives {
protected:
    // Six files of 3 to 38 KB on `image`, which becomes drive C.
    void FillAndMap(const std::string& image) {
        for (int i = 0; i < 6; ++i) {
            const std::string host = Path("file" + std::to_string(i));
            // Sizes run 3000, 10000 and so on to 38000 bytes. Even with 32 KB clusters the last
            // file needs two, so its chain has a link besides the end mark.
            testing::WriteFileBytes(host, testing::PatternBytes(3000 + 7000 * i, i));
            testing::McopyInto(image, host, std::string("F") + std::to_string(i) + ".BIN");
        }
        // Mapped last, since mcopy works on the image file itself and not through the drive.
        Map({"C=" + image});
    }
};

// The injected faults stay until they are cleared, so trying a sector again could not succeed.
drives::RetryPolicy NoRetries() {
    drives::RetryPolicy policy;
    policy.Retries = 0;
    return policy;
}

// Starts at 2 because entries 0 and 1 stand for no cluster; counting them would put the sum above
// UsedClusters.
int32_t SetBitsFromTwo(const clusterimage::ClusterBitmap& bitmap) {
    int32_t count = 0;
    for (int32_t n = 2; n < clusterimage::kClusterBitmapEntries; ++n) count += bitmap.Test(n) ? 1 : 0;
    return count;
}

TEST_F(LoadFatOnVolumes, BitmapMatchesTheUsedClusters) {
    // The sizes and options make both 12-bit and 16-bit entries, with clusters of up to 64
    // sectors.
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
        FillAndMap(image);
        testing::ScopedTestConsole console;
        const auto volume = drives::OpenVolumeSession(drives::DriveId{'C', drives::Role::Source});
        ASSERT_TRUE(volume) << v.what;
        clusterimage::ClusterWalk walk;
        // A leftover position that LoadFat must take back to 1, so that the next step of the walk
        // is cluster 2.
        walk.cursor = 77;
        EXPECT_EQ(clusterimage::LoadFat(*volume, walk), 0) << v.what;
        EXPECT_EQ(SetBitsFromTwo(walk.bitmap), volume->layout.UsedClusters) << v.what;
        EXPECT_EQ(walk.cursor, 1) << v.what;
        EXPECT_EQ(walk.placement.firstDataSector, volume->layout.FirstDataSector) << v.what;
        // Entry 0 holds the media descriptor, entry 1 an end-of-chain mark.
        EXPECT_TRUE(walk.bitmap.Test(1)) << v.what;
        // Found by scanning the bitmap, so lastUsed is checked against the bits themselves and not
        // against another figure of the loader.
        int32_t highest = 0;
        for (int32_t n = 2; n < clusterimage::kClusterBitmapEntries; ++n)
            if (walk.bitmap.Test(n)) highest = n;
        EXPECT_EQ(walk.lastUsed, highest) << v.what;
        // Keeps the comparison above from passing on a bitmap with no files in it.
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
    // One below the first cluster number, so the walk ends at once even though entry 1 may be set.
    EXPECT_EQ(walk.lastUsed, 1);
    EXPECT_EQ(walk.Next(), 0);
}

// The first copy read around its damage: what another copy gives is taken from it, what no
// copy gives reads as free clusters and is named, and a FAT nothing could give is an error.
TEST_F(LoadFatOnVolumes, TheOtherCopyGivesWhatTheFirstCannot) {
    const std::string image = Path("volume.img");
    testing::MakeFatImage(image, 8000, "-F 12 -s 4");
    FillAndMap(image);
    testing::ScopedTestConsole console;
    const auto volume = drives::OpenVolumeSession(drives::DriveId{'C', drives::Role::Source});
    ASSERT_TRUE(volume);
    // The reference for the cases below, loaded before any fault is set.
    clusterimage::ClusterWalk sound;
    ASSERT_EQ(clusterimage::LoadFat(*volume, sound), 0);
    const uint32_t fat1 = static_cast<uint32_t>(volume->layout.ReservedSectors);
    const uint32_t perFat = volume->parameters.SectorsPerFAT;
    // The copies lie one behind the other, so the second starts where the first ends, and a range
    // from fat1 to fat2 - 1 covers exactly the first.
    const uint32_t fat2 = fat1 + perFat;
    // Builds a read fault for drive C, both ends included: sectors 5 to 9 give "C:r:5-9", a single
    // sector 5 gives "C:r:5".
    auto range = [](uint32_t first, uint32_t last) {
        return "C:r:" + std::to_string(first) + (last == first ? "" : "-" + std::to_string(last));
    };
    // Both span lists use the sector numbers of the first copy, even where the data came from the
    // second. A fault in the second copy alone goes unreported, as nothing had to be taken from
    // there.
    const struct {
        const char* what;
        std::string faults;
        bool loaded;
        drives::SectorSpans taken;
        drives::SectorSpans unreadable;
        bool sameBitmap;
    } cases[] = {
        {"a sector of the first copy", range(fat1, fat1), true, {{fat1, 1}}, {}, true},
        {"all of the first copy", range(fat1, fat2 - 1), true, {{fat1, perFat}}, {}, true},
        {"a sector of the second copy only", range(fat2, fat2), true, {}, {}, true},
        {"the same sector of both copies", range(fat1, fat1) + ";" + range(fat2, fat2), true, {}, {{fat1, 1}}, false},
        {"both copies whole", range(fat1, fat2 + perFat - 1), false, {}, {{fat1, perFat}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault text that was not accepted would leave the case running on a sound volume, so
        // the test stops here.
        ASSERT_TRUE(host::SetSectorFaults(c.faults));
        clusterimage::ClusterWalk walk;
        const clusterimage::FatLoad load = clusterimage::LoadFatAround(*volume, walk, NoRetries());
        // Cleared straight after the load, so that no fault reaches the next case.
        host::ClearSectorFaults();
        EXPECT_EQ(load.status == 0, c.loaded);
        EXPECT_EQ(load.takenFromOther, c.taken);
        EXPECT_EQ(load.unreadable, c.unreadable);
        EXPECT_EQ(walk.bitmap.words == sound.bitmap.words, c.sameBitmap);
        if (c.sameBitmap) {
            EXPECT_EQ(walk.lastUsed, sound.lastUsed);
        }
        // Entries that nothing gave read as free: the walk has no cluster of them.
        if (c.loaded && !c.sameBitmap) {
            // With 2 KB clusters the six files take 2 + 5 + 9 + 12 + 16 + 19 = 63 clusters. A
            // 512-byte sector of 12-bit entries covers 341 whole entries, so losing the first one
            // in both copies must lower the count.
            EXPECT_LT(walk.CountUsed(), sound.CountUsed());
        }
    }
}

}  // namespace
}  // namespace velmorak
