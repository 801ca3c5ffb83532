// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter block read out of a sector image, and the root directory's size.
#include <gtest/gtest.h>

#include "drives/boot_parameters.h"
#include "drives/volume_checks.h"

namespace velmorak {
namespace {

// Puts the low byte first, as the boot sector stores it: 0x0102 at offset 14 becomes 02 at 14 and
// 01 at 15.
void Store16(drives::BootSector& sector, int offset, uint16_t value) {
    sector.bytes[offset] = static_cast<uint8_t>(value);
    sector.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Stores the low word first, each word low byte first, so 0x11223344 at offset 28 becomes 44 33 22
// 11.
void Store32(drives::BootSector& sector, int offset, uint32_t value) {
    Store16(sector, offset, static_cast<uint16_t>(value));
    Store16(sector, offset + 2, static_cast<uint16_t>(value >> 16));
}

// The two bytes of each 16-bit value differ, as do the four of each 32-bit value, so reading in
// the wrong byte order changes the result. Several fields, such as those at 11, 17 and 19, start
// at odd offsets.
TEST(DecodeBootParameters, ReadsEveryFieldLittleEndianAtItsOffset) {
    drives::BootSector sector;
    Store16(sector, 11, 0x0200);
    sector.bytes[13] = 4;
    Store16(sector, 14, 0x0102);
    sector.bytes[16] = 2;
    Store16(sector, 17, 0x0304);
    Store16(sector, 19, 0x0506);
    sector.bytes[21] = 0xF8;
    Store16(sector, 22, 0x0708);
    Store16(sector, 24, 0x090A);
    Store16(sector, 26, 0x0B0C);
    Store32(sector, 28, 0x11223344);
    Store32(sector, 32, 0x55667788);

    const fat::BootParameters p = drives::DecodeBootParameters(sector);
    EXPECT_EQ(p.BytesPerSector, 0x0200);
    EXPECT_EQ(p.SectorsPerCluster, 4);
    EXPECT_EQ(p.ReservedSectors, 0x0102);
    EXPECT_EQ(p.NumberOfFATs, 2);
    EXPECT_EQ(p.RootDirEntries, 0x0304);
    EXPECT_EQ(p.SectorsPerVolume, 0x0506);
    EXPECT_EQ(p.MediaDescriptor, 0xF8);
    EXPECT_EQ(p.SectorsPerFAT, 0x0708);
    EXPECT_EQ(p.SectorsPerTrack, 0x090A);
    EXPECT_EQ(p.NumberOfHeads, 0x0B0C);
    EXPECT_EQ(p.HiddenSectors, 0x11223344u);
    EXPECT_EQ(p.HugeSectorsPerVol, 0x55667788u);
}

// The expected sector count is written out by hand and not computed, so the test does not repeat
// the formula it checks.
struct RootCase {
    int32_t entries;
    int32_t bytes_per_sector;
    int32_t sectors;
};

class RootDirSectorsTest : public ::testing::TestWithParam<RootCase> {};

// An entry takes 32 bytes and a part-filled sector counts as a whole one: 100 entries are 3200
// bytes, 6.25 sectors of 512, hence 7. With 17 entries it is 544 bytes, 32 too many for one
// sector, hence 2.
TEST_P(RootDirSectorsTest, RoundsUpToWholeSectors) {
    const RootCase& c = GetParam();
    EXPECT_EQ(drives::RootDirSectors(c.entries, c.bytes_per_sector), c.sectors)
        << c.entries << " entries of 32 bytes in sectors of " << c.bytes_per_sector;
}

INSTANTIATE_TEST_SUITE_P(Cases, RootDirSectorsTest,
                         ::testing::Values(RootCase{224, 512, 14},    // 1.44 MB floppy
                                           RootCase{512, 512, 32},    // the usual hard-disk root
                                           RootCase{100, 512, 7},     // a part-filled last sector
                                           RootCase{0, 512, 1},       // no entries: still one sector
                                           RootCase{16, 512, 1},      // exactly one sector
                                           RootCase{17, 512, 2},      // one entry more
                                           RootCase{1024, 512, 64},   // beyond the old 16-bit limit
                                           RootCase{512, 4096, 4}));  // large sectors

TEST(FirstDataSector, OfAFloppyIsItsSystemArea) {
    // 1 reserved sector, 2 FATs of 9 sectors and a root of 224 entries.
    EXPECT_EQ(1 + 2 * 9 + drives::RootDirSectors(224, 512), 33);
}

struct UsableCase {
    // Becomes part of the test's name through the generator below, so it must be unique and made
    // of letters, digits or underscores.
    const char* name;
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved;
    uint8_t fats;
    uint16_t sectors_per_fat;
    // The sector size the drive query reports, held against the one in the parameter block; a
    // block that disagrees with it is refused.
    int32_t queried_bytes_per_sector;
    bool usable;
};

// GoogleTest finds this overload by the argument's type and prints the case's name on failure
// instead of the struct's raw bytes.
void PrintTo(const UsableCase& c, std::ostream* out) { *out << c.name; }

class BootParametersUsableTest : public ::testing::TestWithParam<UsableCase> {};

TEST_P(BootParametersUsableTest, AcceptsOnlyWhatAFatVolumeCanBe) {
    const UsableCase& c = GetParam();
    fat::BootParameters p;
    p.BytesPerSector = c.bytes_per_sector;
    p.SectorsPerCluster = c.sectors_per_cluster;
    p.ReservedSectors = c.reserved;
    p.NumberOfFATs = c.fats;
    p.SectorsPerFAT = c.sectors_per_fat;
    // 512 entries of 32 bytes are 16384 bytes, or 32 sectors of 512. The division below is skipped
    // for a sector size of 0, which is itself one of the cases.
    p.RootDirEntries = 512;
    // A data area of 2000 clusters behind the system area, which every FAT of the table holds.
    const uint32_t root = c.bytes_per_sector == 0 ? 0 : (512 * 32 + c.bytes_per_sector - 1) / c.bytes_per_sector;
    // Sizes the volume to fit each case, so that the volume's size is not what refuses it. For
    // "Floppy" that is 1 + 2 * 9 + 32 + 2000 = 2051 sectors.
    p.HugeSectorsPerVol = c.reserved + uint32_t{c.fats} * c.sectors_per_fat + root + 2000u * c.sectors_per_cluster;
    EXPECT_EQ(drives::BootParametersUsable(p, c.queried_bytes_per_sector), c.usable);
}

// The accepted cases reach the limits, such as 512 * 128 = 65536 bytes a cluster, and
// "ClusterAbove64K" passes them with 4096 * 32 = 131072. "SectorsAbove4096" and
// "SectorsNotPowerOfTwo" give the query the same size as the block, so it is the size itself that
// is refused and not a mismatch.
INSTANTIATE_TEST_SUITE_P(Cases, BootParametersUsableTest,
                         ::testing::Values(UsableCase{"Floppy", 512, 1, 1, 2, 9, 512, true},
                                           UsableCase{"Clusters32K", 512, 64, 4, 2, 256, 512, true},
                                           UsableCase{"Clusters64K", 512, 128, 4, 2, 256, 512, true},
                                           UsableCase{"Sectors4096", 4096, 16, 1, 2, 32, 4096, true},
                                           UsableCase{"Sectors128", 128, 4, 1, 2, 32, 128, true},
                                           UsableCase{"SectorsAbove4096", 8192, 1, 1, 2, 9, 8192, false},
                                           UsableCase{"SectorsNotPowerOfTwo", 520, 1, 1, 2, 9, 520, false},
                                           UsableCase{"SectorsZero", 0, 1, 1, 2, 9, 512, false},
                                           UsableCase{"DiffersFromQuery", 1024, 1, 1, 2, 9, 512, false},
                                           UsableCase{"ClusterNotPowerOfTwo", 512, 3, 1, 2, 9, 512, false},
                                           UsableCase{"ClusterZero", 512, 0, 1, 2, 9, 512, false},
                                           UsableCase{"ClusterAbove64K", 4096, 32, 1, 2, 9, 4096, false},
                                           UsableCase{"NoReservedSector", 512, 1, 0, 2, 9, 512, false},
                                           UsableCase{"NoFat", 512, 1, 1, 0, 9, 512, false},
                                           UsableCase{"EmptyFat", 512, 1, 1, 2, 0, 512, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmorak
