// SPDX-License-Identifier: GPL-3.0-or-later
// One table of volume geometries, built by hand (mkfs.fat makes no sectors below 512
// bytes), run through every place that decides whether a volume is one the program works
// on: the geometry decoder, the drive's boot parameters, the drive query, the system
// image's pairing, and the whole program's backup, verify and compare in batch mode. They
// must agree; where a caller adds a condition of its own, only that condition tells them
// apart.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drives/boot_parameters.h"
#include "drives/drive_queries.h"
#include "drives/volume_checks.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "fat/little_endian.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"
#include "sysimage/area_pairing.h"

namespace velmorak::testing {
namespace {

// Which caller refuses the volume, and so which callers must take it.
enum class Refusal {
    None,        // every caller takes it
    SectorSize,  // a sector size outside the range: the drive query refuses it too
    Block,       // a block that describes no FAT12/FAT16 volume
    Device,      // a sound block whose system area the device does not hold
    Pairing,     // a usable volume that no system image can lay out (three FAT copies)
};

struct GeometryCase {
    const char* name;
    uint32_t bytes_per_sector, sectors_per_cluster, reserved, fats, root_entries, sectors_per_fat;
    uint32_t clusters;       // the data area in clusters; gives the total sectors
    uint32_t total_sectors;  // 0: as the clusters give it
    Refusal refusal;
    int fat_bits;  // of a usable volume
};

const GeometryCase kCases[] = {
    // Every sector size of the range, FAT12.
    {"128-byte sectors", 128, 4, 1, 2, 64, 12, 1000, 0, Refusal::None, 12},
    {"a system area of 384 bytes", 128, 1, 1, 1, 4, 1, 50, 0, Refusal::None, 12},
    {"256-byte sectors", 256, 2, 1, 2, 112, 6, 1000, 0, Refusal::None, 12},
    {"512-byte sectors, a floppy", 512, 1, 1, 2, 224, 9, 2847, 0, Refusal::None, 12},
    {"1024-byte sectors", 1024, 2, 1, 2, 224, 2, 1000, 0, Refusal::None, 12},
    {"2048-byte sectors", 2048, 1, 1, 2, 512, 1, 1000, 0, Refusal::None, 12},
    {"4096-byte sectors", 4096, 1, 1, 2, 512, 1, 1000, 0, Refusal::None, 12},
    // The edge between FAT12 and FAT16, on both sides, and FAT16 over small sectors.
    {"4084 clusters: FAT12", 512, 1, 1, 2, 512, 12, 4084, 0, Refusal::None, 12},
    {"4085 clusters: FAT16", 512, 1, 1, 2, 512, 16, 4085, 0, Refusal::None, 16},
    {"FAT16 over 256-byte sectors", 256, 1, 1, 2, 256, 40, 5000, 0, Refusal::None, 16},
    {"one FAT copy", 512, 1, 1, 1, 224, 9, 2847, 0, Refusal::None, 12},
    {"64 KB clusters of 512-byte sectors", 512, 128, 1, 2, 512, 1, 20, 0, Refusal::None, 12},
    {"64 KB clusters of 4096-byte sectors", 4096, 16, 1, 2, 512, 1, 20, 0, Refusal::None, 12},
    // Broken fields.
    {"64-byte sectors", 64, 1, 1, 2, 16, 24, 1000, 0, Refusal::SectorSize, 0},
    {"8192-byte sectors", 8192, 1, 1, 2, 512, 1, 100, 0, Refusal::SectorSize, 0},
    {"sectors of 768 bytes", 768, 1, 1, 2, 224, 3, 1000, 0, Refusal::SectorSize, 0},
    {"3 sectors a cluster", 512, 3, 1, 2, 224, 9, 1000, 0, Refusal::Block, 0},
    {"128 KB clusters", 4096, 32, 1, 2, 512, 1, 20, 0, Refusal::Block, 0},
    {"no reserved sector", 512, 1, 0, 2, 224, 9, 1000, 0, Refusal::Block, 0},
    {"no FAT", 512, 1, 1, 0, 224, 9, 1000, 0, Refusal::Block, 0},
    {"no root entries", 512, 1, 1, 2, 0, 9, 1000, 0, Refusal::Block, 0},
    {"FAT too small for its clusters", 512, 1, 1, 2, 224, 1, 2000, 0, Refusal::Block, 0},
    {"no data area", 512, 1, 1, 2, 224, 9, 0, 33, Refusal::Block, 0},
    {"65525 clusters: FAT32", 512, 1, 1, 2, 512, 256, 65525, 0, Refusal::Block, 0},
    {"system area larger than the device", 512, 1, 1, 2, 224, 9, 2847, 0, Refusal::Device, 12},
    {"three FAT copies", 512, 1, 1, 3, 224, 9, 2847, 0, Refusal::Pairing, 12},
};

void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

// The first data sector as the case lays it out, counted here on its own.
uint32_t FirstData(const GeometryCase& c) {
    const uint32_t root_bytes = c.root_entries * 32;
    return c.reserved + c.fats * c.sectors_per_fat + (root_bytes + c.bytes_per_sector - 1) / c.bytes_per_sector;
}

uint32_t TotalSectors(const GeometryCase& c) {
    return c.total_sectors != 0 ? c.total_sectors : FirstData(c) + c.clusters * c.sectors_per_cluster;
}

// The boot sector's block as the case gives it.
fat::BootParameters Block(const GeometryCase& c) {
    fat::BootParameters p;
    p.BytesPerSector = static_cast<uint16_t>(c.bytes_per_sector);
    p.SectorsPerCluster = static_cast<uint8_t>(c.sectors_per_cluster);
    p.ReservedSectors = static_cast<uint16_t>(c.reserved);
    p.NumberOfFATs = static_cast<uint8_t>(c.fats);
    p.RootDirEntries = static_cast<uint16_t>(c.root_entries);
    p.SectorsPerFAT = static_cast<uint16_t>(c.sectors_per_fat);
    p.MediaDescriptor = 0xF8;
    const uint32_t total = TotalSectors(c);
    if (total <= 0xFFFF) p.SectorsPerVolume = static_cast<uint16_t>(total);
    else p.HugeSectorsPerVol = total;
    return p;
}

// The system area of the case's volume: the boot sector, every FAT copy with the chain of
// clusters 2, 3 and 4 (a file of three clusters), and a root that names the file.
std::string SystemArea(const GeometryCase& c) {
    const uint32_t sector = c.bytes_per_sector;
    std::string area(static_cast<size_t>(FirstData(c)) * sector, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(area.data());
    const fat::BootParameters p = Block(c);
    bytes[0] = 0xEB;
    bytes[1] = 0x3C;
    bytes[2] = 0x90;
    fat::Store16(bytes + 11, p.BytesPerSector);
    bytes[13] = p.SectorsPerCluster;
    fat::Store16(bytes + 14, p.ReservedSectors);
    bytes[16] = p.NumberOfFATs;
    fat::Store16(bytes + 17, p.RootDirEntries);
    fat::Store16(bytes + 19, p.SectorsPerVolume);
    bytes[21] = p.MediaDescriptor;
    fat::Store16(bytes + 22, p.SectorsPerFAT);
    fat::Store32(bytes + 32, p.HugeSectorsPerVol);
    if (sector >= 512 && area.size() >= 512) {
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
    }
    const int bits = c.fat_bits != 0 ? c.fat_bits : 12;
    std::vector<uint8_t> fat(static_cast<size_t>(c.sectors_per_fat) * sector, 0);
    if (fat.size() >= 8) {
        fat::SetFatEntry(fat, bits, 0, (bits == 12 ? 0xF00u : 0xFF00u) | 0xF8u);
        fat::SetFatEntry(fat, bits, 1, fat::EndOfChainMark(bits));
        fat::SetFatEntry(fat, bits, 2, 3);
        fat::SetFatEntry(fat, bits, 3, 4);
        fat::SetFatEntry(fat, bits, 4, fat::EndOfChainMark(bits));
    }
    // Without a reserved sector the first copy would lie over the boot sector.
    for (uint32_t copy = 0; c.reserved > 0 && copy < c.fats; ++copy)
        area.replace((static_cast<size_t>(c.reserved) + size_t{copy} * c.sectors_per_fat) * sector, fat.size(),
                     reinterpret_cast<const char*>(fat.data()), fat.size());
    const size_t root = (static_cast<size_t>(c.reserved) + size_t{c.fats} * c.sectors_per_fat) * sector;
    if (c.root_entries > 0 && root + 32 <= area.size()) {
        area.replace(root, 11, "FILE    BIN");
        fat::Store16(bytes + root + 26, 2);
        fat::Store32(bytes + root + 28, 3 * c.sectors_per_cluster * sector);
    }
    return area;
}

// The case's volume as an image file: the system area, a pattern over its three clusters,
// and the rest of the data area unwritten.
void WriteVolume(const GeometryCase& c, const std::string& path) {
    const std::string area = SystemArea(c);
    const std::string data = PatternBytes(size_t{3} * c.sectors_per_cluster * c.bytes_per_sector, c.bytes_per_sector);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(area.data(), static_cast<std::streamsize>(area.size()));
        if (c.refusal == Refusal::None || c.refusal == Refusal::Pairing)
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const uint64_t volume = uint64_t{TotalSectors(c)} * c.bytes_per_sector;
    // The device that cuts the system area short ends one sector before the data area.
    const uint64_t device = c.refusal == Refusal::Device ? area.size() - c.bytes_per_sector : volume;
    std::filesystem::resize_file(path, device);
}

bool BlockUsable(Refusal r) { return r == Refusal::None || r == Refusal::Device || r == Refusal::Pairing; }

class VolumeGeometryTest : public ::testing::TestWithParam<GeometryCase> {
protected:
    struct BatchRun {
        int status = -1;
        std::string out;
    };

    BatchRun Batch(const std::string& arguments) const {
        const std::string out = scratch / "batch.out";
        BatchRun run;
        run.status = RunCommand("timeout 120 " + Quote(VELMORAK_BINARY) + " " + arguments + " </dev/null >" +
                                Quote(out) + " 2>&1");
        run.out = ReadFileBytes(out);
        return run;
    }

    ScratchDir scratch;
};

TEST_P(VolumeGeometryTest, EveryCallerAgrees) {
    const GeometryCase& c = GetParam();
    const fat::BootParameters block = Block(c);
    const std::string volume = scratch / "volume.img";
    WriteVolume(c, volume);
    const std::string head = ReadFileHead(volume, fat::kMaxSectorBytes);
    const auto* sector = reinterpret_cast<const uint8_t*>(head.data());

    // The decoder over the volume's first bytes and its device, and over the block alone.
    const auto onDevice = fat::DecodeFatGeometry(sector, head.size(), std::filesystem::file_size(volume));
    const auto ofBlock = fat::DecodeFatGeometry(block, fat::kAnyDeviceBytes);
    const bool usable = c.refusal == Refusal::None || c.refusal == Refusal::Pairing;
    EXPECT_EQ(onDevice.ok(), usable) << onDevice.error().reason;
    ASSERT_EQ(ofBlock.ok(), BlockUsable(c.refusal)) << ofBlock.error().reason;
    if (ofBlock) {
        EXPECT_EQ(ofBlock->first_data_sector, FirstData(c));
        EXPECT_EQ(ofBlock->cluster_count, c.clusters);
        EXPECT_EQ(ofBlock->fat_bits, c.fat_bits);
    }

    // The drive's boot parameters: the decoder's verdict, and the query's sector size.
    EXPECT_EQ(drives::BootParametersUsable(block, static_cast<int32_t>(c.bytes_per_sector)), BlockUsable(c.refusal));
    EXPECT_FALSE(drives::BootParametersUsable(block, static_cast<int32_t>(c.bytes_per_sector * 2)));
    if (const auto geometry = drives::DriveGeometry(block, static_cast<int32_t>(c.bytes_per_sector))) {
        EXPECT_EQ(geometry->first_data_sector, ofBlock->first_data_sector);
    }

    // The drive query takes every sector size the decoder takes, and no other.
    const host::DiskFreeSpace space{c.sectors_per_cluster, 0, c.bytes_per_sector, c.clusters};
    EXPECT_EQ(drives::DiskInfoFromQuery(0, space).BytesPerSector != -1, c.refusal != Refusal::SectorSize);

    // The pairing: the decoder's verdict and one or two FAT copies.
    EXPECT_EQ(sysimage::PairableLayout(block), c.refusal == Refusal::None || c.refusal == Refusal::Device);

    // The whole program: a usable volume is backed up, its images verified and compared
    // with it; any other is refused (status 2) with nothing backed up.
    const std::string images = scratch / "images";
    std::filesystem::create_directories(images);
    const BatchRun backup = Batch("backup " + Quote(volume) + " " + Quote(images));
    if (c.refusal != Refusal::None) {
        EXPECT_EQ(backup.status, 2) << backup.out;
        EXPECT_FALSE(std::filesystem::exists(images + "/VELMORAK.SYS")) << backup.out;
        return;
    }
    ASSERT_EQ(backup.status, 0) << backup.out;
    const BatchRun verify = Batch("verify " + Quote(images));
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("VELMORAK.SYS: " + std::to_string(FirstData(c)) +
                              " sectors, as its boot sector describes"),
              std::string::npos)
        << verify.out;
    // The FAT was read with the entry width of its cluster count: the three clusters of
    // the file and no others.
    EXPECT_NE(verify.out.find("VELMORAK.DAT: 3 cluster slots, as its bitmap marks"), std::string::npos) << verify.out;
    const BatchRun compare = Batch("compare " + Quote(volume) + " " + Quote(images));
    EXPECT_EQ(compare.status, 0) << compare.out;
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeGeometryTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A system image of a volume the backup refuses is no image verify takes either: the
// system area of each refused block, given as VELMORAK.SYS, is damaged.
TEST(VolumeGeometryImages, VerifyCallsTheSystemAreaOfARefusedBlockDamaged) {
    for (const GeometryCase& c : kCases) {
        if (c.refusal != Refusal::Block && c.refusal != Refusal::Pairing && c.refusal != Refusal::SectorSize) continue;
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        WriteFileBytes(scratch / "VELMORAK.SYS", SystemArea(c));
        const std::string out = scratch / "verify.out";
        const int status = RunCommand("timeout 120 " + Quote(VELMORAK_BINARY) + " verify " +
                                      Quote(scratch.path().string()) + " </dev/null >" + Quote(out) + " 2>&1");
        const std::string said = ReadFileBytes(out);
        // No VELMORAK.DAT beside it: the run cannot read everything (2); the system image
        // is named damaged all the same.
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("VELMORAK.SYS does not start with a FAT boot sector"), std::string::npos) << said;
    }
}

// A FAT12 volume made by mkfs.fat and filled by mcopy, then described in sectors of 256
// bytes (each count doubled, every byte where it was): verify takes the backup of it, as
// the backup and the compare do.
TEST_F(VolumeGeometryTest, TheBackupOfA256ByteSectorVolumeIsVerified) {
    const std::string volume = scratch / "volume.img";
    MakeFatImage(volume, 2048, "-F 12 -s 2");
    for (int i = 0; i < 4; ++i) {
        WriteFileBytes(scratch / "file.bin", PatternBytes(size_t{7000} * (i + 1), 40 + i));
        McopyInto(volume, scratch / "file.bin", "F" + std::to_string(i) + ".BIN");
    }
    std::string bytes = ReadFileBytes(volume);
    auto* block = reinterpret_cast<uint8_t*>(bytes.data());
    fat::Store16(block + 11, 256);
    block[13] = static_cast<uint8_t>(block[13] * 2);
    for (const size_t field : {size_t{14}, size_t{19}, size_t{22}})
        fat::Store16(block + field, static_cast<uint16_t>(fat::Load16(block + field) * 2));
    WriteFileBytes(volume, bytes);
    ASSERT_EQ(MtypeBytes(volume, "F3.BIN"), PatternBytes(28000, 43));

    const std::string images = scratch / "images";
    std::filesystem::create_directories(images);
    const BatchRun backup = Batch("backup " + Quote(volume) + " " + Quote(images));
    ASSERT_EQ(backup.status, 0) << backup.out;
    const BatchRun verify = Batch("verify " + Quote(images));
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("sectors, as its boot sector describes"), std::string::npos) << verify.out;
    EXPECT_EQ(Batch("compare " + Quote(volume) + " " + Quote(images)).status, 0);
}

}  // namespace
}  // namespace velmorak::testing
