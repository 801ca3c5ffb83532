// SPDX-License-Identifier: GPL-3.0-or-later
// The drive queries and the free-space figure on real drives: a FAT16 volume image as C:,
// a folder as D:, floppy images behind A: and B:.
#include "drives/drive_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "drive_fixture.h"
#include "drives/drive_queries.h"

namespace velmorak::testing {
namespace {

struct ProbeCase {
    const char* name;
    std::string a;  // what stands behind A: ("" unmapped)
    int16_t readiness;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ProbeDriveReadyTest : public DriveDialogueTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeDriveReadyTest, GivesTheReadinessClass) {
    MapDrives(GetParam().a, "");
    EXPECT_EQ(drives::ProbeDriveReady('A'), GetParam().readiness);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeDriveReadyTest,
                         ::testing::Values(ProbeCase{"Ready", "floppy.img", 0},
                                           ProbeCase{"Unformatted", "blank.img", 1},
                                           ProbeCase{"NoDisk", "absent.img", 2}, ProbeCase{"NoSuchDrive", "", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveDialogueTest, GetDiskInfoOfAFloppyImage) {
    MapDrives();
    const drives::DiskInfo info = drives::GetDiskInfo('A');
    EXPECT_EQ(info.BytesPerSector, 512);
    EXPECT_EQ(info.SectorsPerCluster, 1);
    EXPECT_EQ(info.TotalClusters, 2847);
    EXPECT_EQ(info.FreeClusters, 2847);
}

TEST_F(DriveDialogueTest, GetDiskInfoOfAnUnmappedDriveGivesTheFailureValues) {
    MapDrives();
    const drives::DiskInfo info = drives::GetDiskInfo('Q');
    EXPECT_EQ(info.SectorsPerCluster, -1);
    EXPECT_EQ(info.BytesPerSector, -1);
    EXPECT_EQ(info.FreeClusters, 65535);
    EXPECT_EQ(info.TotalClusters, 65535);
}

TEST_F(DriveDialogueTest, OnlyALetterNamesADrive) {
    MapDrives();
    // "#" AND 31 is C's drive number and "!" AND 31 is A's; neither names a drive.
    EXPECT_EQ(drives::GetDiskInfo('#').SectorsPerCluster, -1);
    EXPECT_EQ(drives::ProbeDriveReady('!'), 3);
    EXPECT_EQ(drives::GetDiskInfo('c').TotalClusters, drives::GetDiskInfo('C').TotalClusters);
}

TEST_F(DriveDialogueTest, FreeSectorsCountsSectorsOfFreeClusters) {
    WriteFileBytes(scratch / "data.bin", PatternBytes(10000, 1));
    McopyInto(scratch / "floppy.img", scratch / "data.bin", "DATA.BIN");
    MapDrives();
    EXPECT_EQ(drives::FreeSectors('A'), 2847 - 20);  // 10000 bytes take 20 clusters of one sector
    const drives::DiskInfo c = drives::GetDiskInfo('C');
    EXPECT_EQ(drives::FreeSectors('C'), c.SectorsPerCluster * c.FreeClusters);
    EXPECT_EQ(drives::FreeSectors('Q'), std::nullopt) << "an unmapped drive has no figure";
}

}  // namespace
}  // namespace velmorak::testing
