// SPDX-License-Identifier: GPL-3.0-or-later
// The header block of VELMORAK.DAT through the file layer of a folder drive: what
// WriteClusterBitmap puts there byte by byte, what ReadClusterBitmap takes back, and how a
// damaged header is a failure with nothing to walk.
#include <gtest/gtest.h>

#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_test_drives.h"
#include "drives/image_file.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Takes the header of VELMORAK.DAT through writing, reading and damage on drive D, which SetUp
// maps to a real folder. A test can therefore use the drives calls on D:\VELMORAK.DAT and see the
// same file from the host through ImagePath. The read tests build the file first, open it and hand
// ReadClusterBitmap a ClusterWalk, whose Next then shows which clusters are left to visit.
// ImageSectorsToTransfer is checked on bare numbers, with no drive.
class HeaderBlock : public testing::ClusterDrives {
protected:
    void SetUp() override {
        std::filesystem::create_directory(Path("images"));
        Map({"D=" + Path("images")});
    }
    std::string ImagePath() const { return Path("images/VELMORAK.DAT"); }
};

TEST_F(HeaderBlock, WrittenByteForByteAndTheFirstSlotFollows) {
    // 128 is the case that catches sign trouble: its low byte is 0x80, negative as a signed char,
    // yet the 16-bit field must still hold 0x0080.
    for (const int sectors : {4, 64, 128}) {
        testing::ScopedTestConsole console;
        clusterimage::ClusterWalk walk;
        walk.placement.sectorsPerCluster = sectors;
        for (int32_t c : {0, 1, 2, 3, 20}) walk.bitmap.Set(c);
        walk.lastUsed = 20;

        drives::FileHandle handle = 0;
        drives::FileError error = 0;
        drives::FileCreate("D:\\VELMORAK.DAT", 0, handle, error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(clusterimage::WriteClusterBitmap(handle, walk), 0);
        uint32_t done = 0;
        // Written without a seek, so these four bytes land at the first slot only if
        // WriteClusterBitmap left the position right behind the bitmap.
        drives::FileWriteString(handle, "slot", done, error);
        drives::FileClose(handle);

        const std::string bytes = ReadFileBytes(ImagePath());
        const size_t region = static_cast<size_t>(sectors) * 512;
        // The bitmap takes 8192 bytes, one bit for each of 65536 entries. With 4 sectors per
        // cluster the file is 2048 + 8192 + 4 = 10244 bytes.
        ASSERT_EQ(bytes.size(), region + 8192 + 4) << sectors;
        // Two bytes of sectors per cluster, then four of the last used cluster, both low byte
        // first.
        EXPECT_EQ(bytes.substr(0, 6), std::string({static_cast<char>(sectors), 0, 20, 0, 0, 0})) << sectors;
        EXPECT_EQ(bytes.substr(6, region - 6), std::string(region - 6, ' ')) << sectors;
        // Entries 0 and 1, 2 and 3 lie in the high byte of word 0; 20 in the high byte of word 1.
        EXPECT_EQ(static_cast<uint8_t>(bytes[region]), 0x00);
        // Bits run from the top of each 16-bit word, and words are stored low byte first. Entry 20
        // is bit 4 from the top of word 1, 0x8000 >> 4 = 0x0800, so its 0x08 is in the second byte
        // of that word.
        EXPECT_EQ(static_cast<uint8_t>(bytes[region + 1]), 0xF0);
        EXPECT_EQ(static_cast<uint8_t>(bytes[region + 3]), 0x08);
        EXPECT_EQ(bytes.substr(region + 8192), "slot") << sectors;
    }
}

TEST_F(HeaderBlock, ReadBackReplacesBitmapLastClusterAndSectorsPerCluster) {
    testing::ScopedTestConsole console;
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 40, {2, 5, 40, 41}, 0, 2048) + "rest");
    clusterimage::ClusterWalk walk;
    // The drive has 16 sectors per cluster and the image 4, so a reader that mixed the two up
    // would show below.
    walk.placement = {16, 512, 100};
    // Stale state on purpose: entry 7 must vanish rather than merge with the stored bitmap, and a
    // cursor kept at 30 would skip clusters 2 and 5.
    walk.bitmap.Set(7);
    walk.cursor = 30;

    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen("D:\\VELMORAK.DAT", 0, 0, handle, error);
    ASSERT_EQ(error, 0);
    const clusterimage::StoredHeader header = clusterimage::ReadClusterBitmap(handle, walk);
    EXPECT_EQ(header.error, 0);
    std::string next(4, '\0');
    uint32_t done = 0;
    drives::FileReadString(handle, next, done, error);
    drives::FileClose(handle);

    EXPECT_EQ(next, "rest");  // the position is the first slot
    EXPECT_EQ(header.sectorsPerCluster, 4);
    EXPECT_EQ(walk.placement.sectorsPerCluster, 16);  // the drive's, untouched
    EXPECT_EQ(walk.lastUsed, 40);
    EXPECT_EQ(walk.cursor, 1);
    EXPECT_FALSE(walk.bitmap.Test(7));
    EXPECT_EQ(walk.Next(), 2);
    EXPECT_EQ(walk.Next(), 5);
    EXPECT_EQ(walk.Next(), 40);
    EXPECT_EQ(walk.Next(), 0);  // 41 lies past the last used cluster
}

TEST_F(HeaderBlock, DamagedHeadersAreFailuresThatLeaveNothingToWalk) {
    // One slot makes 2048 + 8192 + 2048 = 12288 bytes, so the cuts below fall inside the six
    // header bytes, the blanks or the bitmap. The cut at 2048 + 8191 lacks just the last bitmap
    // byte.
    const std::string good = testing::ClusterImageBytes(4, 10, {2, 3}, 1, 2048);
    // The field is signed and low byte first: (0x00, 0x80) reads as -32768 and (0, 1) as 256.
    auto withSectors = [&](uint8_t low, uint8_t high) {
        std::string bytes = good;
        bytes[0] = static_cast<char>(low);
        bytes[1] = static_cast<char>(high);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"sectors per cluster 0", withSectors(0, 0)},
        {"sectors per cluster -1", withSectors(0xFF, 0xFF)},
        {"sectors per cluster -32768", withSectors(0x00, 0x80)},
        {"sectors per cluster 3", withSectors(3, 0)},
        {"sectors per cluster 256", withSectors(0, 1)},
        {"sectors per cluster 32767", withSectors(0xFF, 0x7F)},
        {"five bytes", good.substr(0, 5)},
        {"an empty file", ""},
        {"shorter than the bitmap", good.substr(0, 2048 + 8191)},
        {"shorter than the first region", good.substr(0, 1000)},
    };
    for (const auto& c : cases) {
        // One key is queued so that a reader which waited for a key would use it up, and the count
        // below would drop to 0.
        testing::ScopedTestConsole console("k");
        WriteFileBytes(ImagePath(), c.bytes);
        clusterimage::ClusterWalk walk;
        walk.placement.sectorsPerCluster = 4;
        walk.cursor = 9;
        drives::FileHandle handle = 0;
        drives::FileError error = 0;
        drives::FileOpen("D:\\VELMORAK.DAT", 0, 0, handle, error);
        // Opening succeeds even for the empty file, so the failure checked below comes from
        // ReadClusterBitmap.
        ASSERT_EQ(error, 0) << c.what;
        const clusterimage::StoredHeader header = clusterimage::ReadClusterBitmap(handle, walk);
        drives::FileClose(handle);
        EXPECT_NE(header.error, 0) << c.what;
        // The operation says the line and waits for its key, not the reader.
        EXPECT_EQ(console->KeysLeft(), 1u) << c.what;
        EXPECT_EQ(testing::ScreenText(console::Screen()).find("Error"), std::string::npos) << c.what;
        // A failed read still resets the cursor from 9, and the walk then ends at once, so a
        // caller that went on would visit no cluster.
        EXPECT_EQ(walk.cursor, 1) << c.what;
        EXPECT_EQ(walk.Next(), 0) << c.what;
        EXPECT_EQ(walk.placement.sectorsPerCluster, 4) << c.what;
    }
}

TEST_F(HeaderBlock, LastUsedClusterBeyondTheBitmapEndsTheWalkAt65535) {
    testing::ScopedTestConsole console;
    // The bitmap ends at entry 65535, so a walk that trusted the stored 2000000 would test bits
    // beyond its storage.
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 2000000, {2, 65535}, 0, 2048));
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen("D:\\VELMORAK.DAT", 0, 0, handle, error);
    ASSERT_EQ(error, 0);
    clusterimage::ClusterWalk walk;
    EXPECT_EQ(clusterimage::ReadClusterBitmap(handle, walk).error, 0);
    drives::FileClose(handle);
    EXPECT_EQ(walk.Next(), 2);
    EXPECT_EQ(walk.Next(), 65535);
    EXPECT_EQ(walk.Next(), 0);
    // An ended walk stays ended: asking again gives 0 and does not start over.
    EXPECT_EQ(walk.Next(), 0);
}

TEST(ImageSectorsToTransfer, FromTheFileLengthWithTheDrivesSizes) {
    // S = 4, 512-byte sectors, 1000 slots: 2,058,240 bytes, 4000 sectors.
    EXPECT_EQ(clusterimage::ImageSectorsToTransfer(2058240, 2048, 512), 4000);
    // Only what follows the first region and the 8192-byte bitmap counts: in the case above,
    // 2058240 - 10240 = 2048000 bytes, or 4000 sectors. A file that ends with its bitmap has none.
    EXPECT_EQ(clusterimage::ImageSectorsToTransfer(2048 + 8192, 2048, 512), 0);
    // 1000 bytes past the header hold one whole 512-byte sector; the other 488 bytes are not
    // counted.
    EXPECT_EQ(clusterimage::ImageSectorsToTransfer(2048 + 8192 + 1000, 2048, 512),
              1);  // a partial cluster counts its sectors
    // 2^42 bytes are about 2^33 sectors, more than 32 bits hold, so the result stops at INT32_MAX
    // instead of wrapping.
    EXPECT_EQ(clusterimage::ImageSectorsToTransfer(int64_t{1} << 42, 2048, 512), INT32_MAX);
    // Shorter than its own header and with a sector size of 0: the answer is 0, with no negative
    // count and no division by zero.
    EXPECT_EQ(clusterimage::ImageSectorsToTransfer(100, 2048, 0), 0);
}

}  // namespace
}  // namespace velmorak
