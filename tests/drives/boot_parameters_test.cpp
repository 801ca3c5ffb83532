// SPDX-License-Identifier: GPL-3.0-or-later
// The volume session (the boot sector read and checked once, the layout derived from it)
// and its sector transfers on real volume images made by mkfs.fat.
#include "drives/volume_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <vector>

#include "drive_fixture.h"
#include "drives/drive_queries.h"

namespace velmorak::testing {
namespace {

using BootParametersFixture = DriveFixture;

// One volume to make and the layout figures expected of it. The figures repeat by hand what the
// options ask for, so a change to the options needs the same change here.
struct LayoutCase {
    const char* name;
    uint64_t kib;
    std::string options;  // "" for a 1.44 MB floppy
    int32_t bytes_per_sector;
    int32_t sectors_per_cluster;
    int32_t reserved;
    // The root directory's entries times 32 bytes, in sectors: 224 entries give 7168 / 512 = 14,
    // and 512 entries in sectors of 4096 give 4.
    int32_t root_sectors;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// The layout expected for a volume with two FAT copies of `fat_sectors` each.
drives::VolumeLayout Layout(const LayoutCase& c, int32_t fat_sectors) {
    const int32_t bytes_per_sector = c.bytes_per_sector;
    const int32_t sectors_per_cluster = c.sectors_per_cluster;
    const int32_t reserved = c.reserved;
    // The data area starts behind the reserved sectors, both FAT copies and the root: for the
    // floppy 1 + 2 * 9 + 14 = 33.
    const int32_t first_data = reserved + 2 * fat_sectors + c.root_sectors;
    // The cluster totals are not filled in here, as they depend on how mkfs.fat laid out the
    // volume; the test compares them with GetDiskInfo instead.
    drives::VolumeLayout l;
    l.BytesPerSector = bytes_per_sector;
    // A word is two bytes, so sectors of 512 bytes hold 256 words.
    l.WordsPerSector = bytes_per_sector / 2;
    l.SectorsPerCluster = sectors_per_cluster;
    l.BytesPerCluster = bytes_per_sector * sectors_per_cluster;
    l.WordsPerCluster = l.BytesPerCluster / 2;
    l.ReservedSectors = reserved;
    l.FirstDataSector = first_data;
    // A chunk is 64 KB whatever the sector size: 128 sectors of 512 bytes, but 16 of 4096.
    l.ChunkSectors = 65536 / bytes_per_sector;
    return l;
}

// Joins the image and mapping helpers of the drive fixture with a parameter, which TEST_P needs
// from its fixture class.
class OpenVolumeSessionTest : public BootParametersFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(OpenVolumeSessionTest, DerivesTheLayoutOfTheVolume) {
    const LayoutCase& c = GetParam();
    const std::string image = scratch / "c.img";
    if (c.options.empty()) MakeFloppyImage(image);
    else MakeFatImage(image, c.kib, c.options);
    // The mapping has to be in place before the session is opened, since the letter C leads to the
    // image only through it.
    Map({"C=" + image});
    ScopedTestConsole console;

    const auto session = drives::OpenVolumeSession({'C', drives::Role::Source});
    ASSERT_TRUE(session);
    const drives::VolumeLayout& l = session->layout;
    // The FAT's size as mkfs.fat chose it (16 bits at offset 22).
    const std::string bytes = ReadFileHead(image, 4096);
    // The casts come before the shift because char may be signed: a byte of 0x80 or more would
    // otherwise turn negative and spoil the sum. The bytes 00 01 give 256.
    const int32_t fat_sectors = static_cast<uint8_t>(bytes[22]) | (static_cast<uint8_t>(bytes[23]) << 8);
    const drives::VolumeLayout e = Layout(c, fat_sectors);
    EXPECT_EQ(l.BytesPerSector, e.BytesPerSector);
    EXPECT_EQ(l.WordsPerSector, e.WordsPerSector);
    EXPECT_EQ(l.SectorsPerCluster, e.SectorsPerCluster);
    EXPECT_EQ(l.BytesPerCluster, e.BytesPerCluster);
    EXPECT_EQ(l.WordsPerCluster, e.WordsPerCluster);
    EXPECT_EQ(l.ReservedSectors, e.ReservedSectors);
    EXPECT_EQ(l.FirstDataSector, e.FirstDataSector);
    EXPECT_EQ(l.ChunkSectors, e.ChunkSectors);
    const drives::DiskInfo info = drives::GetDiskInfo('C');
    EXPECT_EQ(l.TotalClusters, info.TotalClusters);
    // Used clusters are not counted from the FAT here but follow from the total and the free
    // figure of the same query.
    EXPECT_EQ(l.UsedClusters, info.TotalClusters - info.FreeClusters);
    // The drive boot sector holds sector 0 byte for byte.
    const std::string head = bytes.substr(0, static_cast<size_t>(l.BytesPerSector));
    // The 4096 bytes read from the image cover the largest sector size among the cases, so the
    // comparison spans a whole sector each time.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(session->boot.bytes.data()), head.size()), head);
    EXPECT_TRUE(console->Waits().empty());
    // 25 line ends are 25 empty rows: opening a volume shows nothing and, by the line above, waits
    // for no key.
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVolumeSessionTest,
    ::testing::Values(
        // 1 reserved sector, 2 FATs of 9 sectors, 224 root entries: data from sector 33.
        LayoutCase{"Floppy144", 1440, "", 512, 1, 1, 14},
        // 4 sectors a cluster: 2048-byte clusters, 1024 words, 256 words a sector.
        LayoutCase{"Fat16Clusters2K", 32768, "-a -F 16 -s 4 -R 1 -r 512 -f 2", 512, 4, 1, 32},
        LayoutCase{"Fat16Clusters16K", 131072, "-a -F 16 -s 32 -R 4 -r 512 -f 2", 512, 32, 4, 32},
        // Beyond the old 16-bit fields: 32 KB clusters, a root of 1024 entries.
        LayoutCase{"Fat16Clusters32K", 262144, "-a -F 16 -s 64 -R 1 -r 1024 -f 2", 512, 64, 1, 64},
        LayoutCase{"Fat16Clusters64K", 524288, "-a -F 16 -s 128 -R 1 -r 512 -f 2", 512, 128, 1, 32},
        LayoutCase{"Fat16Sectors4096", 65536, "-a -F 16 -S 4096 -s 1 -R 1 -r 512 -f 2", 4096, 1, 1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootParametersFixture, UsedClustersComeFromTheFreeSpaceFigures) {
    const std::string image = scratch / "a.img";
    MakeFloppyImage(image);
    WriteFileBytes(scratch / "data.bin", PatternBytes(10000, 3));
    McopyInto(image, scratch / "data.bin", "DATA.BIN");
    Map({"A=" + image});
    const auto session = drives::OpenVolumeSession({'A', drives::Role::Source});
    ASSERT_TRUE(session);
    // 1440 KB are 2880 sectors; less the 33 of the system area, that leaves 2847 clusters of one
    // sector.
    EXPECT_EQ(session->layout.TotalClusters, 2847);
    // 10000 bytes need 19.53 clusters of 512, so the file takes 20.
    EXPECT_EQ(session->layout.UsedClusters, 20);
    EXPECT_EQ(session->layout.FirstDataSector, 33);
}

TEST_F(BootParametersFixture, ADriveThatCannotBeQueriedIsNotFormatted) {
    // Only D is mapped, so the query for Q below has no drive to answer it.
    Map({"D=" + scratch.path().string()});
    ScopedTestConsole console;
    const auto session = drives::OpenVolumeSession({'Q', drives::Role::Target});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().failure, drives::VolumeFailure::NotFormatted);
    EXPECT_EQ(drives::VolumeErrorLine({'Q', drives::Role::Target}, session.error()),
              " Drive: Q is not formatted ... press any key to exit");
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n')) << "nothing is shown";
    EXPECT_TRUE(console->Waits().empty());
}

TEST_F(BootParametersFixture, ClustersBeyond64KAreNotFormatted) {
    // 4096-byte sectors, 32 to a cluster: 128 KB clusters, which no FAT16 volume can have
    // (fsck.fat itself takes the volume).
    const std::string image = scratch / "c.img";
    // 2 GB in clusters of 128 KB are about 16384 clusters, a count FAT16 can hold, so it is the
    // cluster size that gets the volume refused.
    MakeFatImage(image, 2097152, "-a -F 16 -S 4096 -s 32 -R 1 -f 2");
    Map({"C=" + image});
    const auto session = drives::OpenVolumeSession({'C', drives::Role::Source});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().failure, drives::VolumeFailure::NotFormatted);
}

TEST_F(BootParametersFixture, AFolderDriveHasNoBootSectorToRead) {
    Map({"D=" + scratch.path().string()});
    const drives::DiskInfo info = drives::GetDiskInfo('D');
    // The query succeeds for a folder, -1 being its sign of failure. The session therefore gets
    // past that step and fails at the boot sector, with a different error from that of an unmapped
    // letter.
    ASSERT_NE(info.SectorsPerCluster, -1);
    const drives::DriveId drive{'D', drives::Role::Backup};
    const auto session = drives::OpenVolumeSession(drive);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().failure, drives::VolumeFailure::BootUnreadable);
    // The status of the failed read is kept in the error and turns up as the number in the message
    // below.
    EXPECT_EQ(session.error().status, 1);
    EXPECT_EQ(drives::VolumeErrorLine(drive, session.error()), "Get boot error:  1 ");
}

// A 16 MB FAT16 image with a pattern over its data area, mapped as C: and, as a floppy
// drive, A:.
class SectorTransferTest : public BootParametersFixture {
protected:
    // Fills the image first and opens it last, so that the session describes the finished volume.
    // A fatal failure here keeps the test body from running.
    void SetUp() override {
        image = scratch / "c.img";
        MakeFatImage(image, 16384, "-F 16");
        // Leave the boot sector and the FATs alone: a pattern from sector 1000 on.
        std::string bytes = ReadFileBytes(image);
        // The image has 16384 * 1024 / 512 = 32768 sectors, so the pattern covers sectors 1000 to
        // 32767. It replaces exactly as many bytes, and the image keeps its size.
        const std::string pattern = PatternBytes(bytes.size() - 1000 * 512, 9);
        bytes.replace(1000 * 512, pattern.size(), pattern);
        WriteFileBytes(image, bytes);
        // Both letters lead to the same file, which lets a test compare reads through A and C byte
        // for byte.
        Map({"C=" + image, "A=" + image});
        c = Open('C');
        // The transfer tests count on this chunk size: their 300 sectors go beyond two chunks (128
        // + 128 + 44), and the request past the end is split after 128.
        ASSERT_EQ(c.layout.ChunkSectors, 128);
    }

    // Uses EXPECT_TRUE because the fatal ASSERT macros work only in functions returning void. On
    // failure the test is marked as failed and goes on with an empty session.
    static drives::VolumeSession Open(drives::DriveLetter letter) {
        auto session = drives::OpenVolumeSession({letter, drives::Role::Source});
        EXPECT_TRUE(session) << letter;
        return session ? *session : drives::VolumeSession{};
    }

    // Reads the file afresh on each call, so it sees what WriteSectors has changed since. The
    // size_t casts make the products wide enough before they are formed.
    std::string Sectors(uint32_t first, uint32_t count) {
        return ReadFileBytes(image).substr(size_t{first} * 512, size_t{count} * 512);
    }

    std::string image;
    drives::VolumeSession c;
};

TEST_F(SectorTransferTest, ReadsThreeHundredSectorsInOneCall) {
    std::vector<uint8_t> buffer(300 * 512);
    // 300 sectors are more than one chunk, so a slip where two requests meet would show in the
    // comparison.
    EXPECT_EQ(drives::ReadSectors(c, buffer.data(), 1001, 300), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Sectors(1001, 300));
}

TEST_F(SectorTransferTest, LowerAndUpperCaseNameTheSameDrive) {
    std::vector<uint8_t> upper(130 * 512);
    // Filled with 0xEE while the other buffer starts with zeros, so two reads that moved nothing
    // could not pass as equal.
    std::vector<uint8_t> lower(130 * 512, 0xEE);
    ASSERT_EQ(drives::ReadSectors(Open('A'), upper.data(), 2000, 130), 0);
    ASSERT_EQ(drives::ReadSectors(Open('a'), lower.data(), 2000, 130), 0);
    EXPECT_EQ(upper, lower);
    // Wipes the result of the previous read; without this the third comparison would hold even if
    // the read through "c" moved nothing.
    std::fill(lower.begin(), lower.end(), 0xEE);
    ASSERT_EQ(drives::ReadSectors(Open('c'), lower.data(), 2000, 130), 0);
    EXPECT_EQ(upper, lower);
}

TEST_F(SectorTransferTest, WritesThreeHundredSectorsInOneCall) {
    const std::string data = PatternBytes(300 * 512, 77);
    // Sectors 2999 and 3300 are the neighbours of the written range 3000 to 3299 and must come
    // through unchanged, which catches a write that is one sector too long or misplaced.
    const std::string before = Sectors(2999, 1);
    const std::string after = Sectors(3300, 1);
    EXPECT_EQ(drives::WriteSectors(c, data.data(), 3000, 300), 0);
    EXPECT_EQ(Sectors(3000, 300), data);
    EXPECT_EQ(Sectors(2999, 1), before);
    EXPECT_EQ(Sectors(3300, 1), after);
}

TEST_F(SectorTransferTest, ACountBelowOneMovesNothing) {
    std::vector<uint8_t> buffer(512, 0xAB);
    const std::string before = Sectors(1000, 1);
    // Zero and negative counts are a success with nothing to do, not an error. The 0xAB filling
    // shows in the buffer if a read happened and in sector 1000 if a write did.
    for (int32_t count : {0, -1}) {
        EXPECT_EQ(drives::ReadSectors(c, buffer.data(), 1000, count), 0);
        EXPECT_EQ(drives::WriteSectors(c, buffer.data(), 1000, count), 0);
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0xAB));
    EXPECT_EQ(Sectors(1000, 1), before);
}

TEST_F(SectorTransferTest, ARequestPastTheEndFailsAndTheEarlierOnesAreMoved) {
    // 32768 sectors: the first request (sectors 32600 to 32727) lies inside, the second
    // reaches past the end.
    std::vector<uint8_t> buffer(200 * 512);
    // The second request would take the remaining 72 sectors, 32728 to 32799, but the last sector
    // is 32767. The call reports 1 although the first 128 sectors have already reached the buffer,
    // so a failure does not mean an untouched buffer.
    EXPECT_EQ(drives::ReadSectors(c, buffer.data(), 32600, 200), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 128 * 512), Sectors(32600, 128));
}

TEST_F(SectorTransferTest, AnUnmappedDriveFails) {
    std::vector<uint8_t> buffer(512);
    // A copy of a working session with just the letter changed, because OpenVolumeSession would
    // give no session for an unmapped Q. The failure then comes from the transfer itself.
    drives::VolumeSession q = c;
    q.drive.letter = 'Q';
    EXPECT_EQ(drives::ReadSectors(q, buffer.data(), 0, 1), 1);
    EXPECT_EQ(drives::WriteSectors(q, buffer.data(), 0, 1), 1);
}

TEST_F(SectorTransferTest, AReadOnlyImageIsWriteProtected) {
    const ReadOnlyFile readOnly(image);
    // File permissions do not hold back every user, root for one, so the test is skipped where the
    // protection has no effect.
    if (!readOnly.Protected()) GTEST_SKIP() << "the image cannot be made read-only here";
    // Maps and opens the drive again, as SetUp did both while the image could still be written.
    Map({"C=" + image});
    c = Open('C');
    const std::string before = ReadFileBytes(image);
    const std::string data = PatternBytes(10 * 512, 5);
    EXPECT_EQ(drives::WriteSectors(c, data.data(), 1000, 10), 1);
    // Compares the whole image and not just the ten sectors, so a stray write anywhere else would
    // show too.
    EXPECT_EQ(ReadFileBytes(image), before);
}

}  // namespace
}  // namespace velmorak::testing
