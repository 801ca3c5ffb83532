// SPDX-License-Identifier: GPL-3.0-or-later
// Which boot sectors describe a FAT12/FAT16 volume, and the layout read from them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/fat_formatter.h"
#include "host/fat_image_file.h"
#include "fat/fat_geometry.h"
#include "fat/little_endian.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using platform::DecodeFatGeometry;
using platform::FatGeometry;

std::vector<uint8_t> BootSectorOf(const std::string& image) {
    const std::string bytes = ReadFileBytes(image).substr(0, 4096);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct Made {
    const char* options;
    uint64_t kib;
    uint32_t bytes_per_sector, sectors_per_cluster, root_entries;
    int fat_bits;
};

TEST(BootSectorCheck, VolumesOfMkfsFatAreAccepted) {
    const Made made[] = {
        {"-f 2 -F 12", 1440, 512, 1, 224, 12},
        {"-F 16 -s 4", 20000, 512, 4, 512, 16},
        {"-F 16 -s 64", 160000, 512, 64, 512, 16},
        {"-F 16 -s 128", 300000, 512, 128, 512, 16},
        {"-F 16 -s 4 -r 2048", 20000, 512, 4, 2048, 16},
        {"-F 16 -S 4096 -s 1", 120000, 4096, 1, 512, 16},
        {"-F 12 -S 2048 -s 2", 8000, 2048, 2, 512, 12},
    };
    ScratchDir scratch;
    for (const Made& m : made) {
        SCOPED_TRACE(m.options);
        MakeFatImage(scratch / "v.img", m.kib, m.options);
        const auto sector = BootSectorOf(scratch / "v.img");
        const auto decoded = DecodeFatGeometry(sector.data(), sector.size(), m.kib * 1024);
        ASSERT_TRUE(decoded.ok()) << decoded.error().reason;
        const FatGeometry& g = *decoded;
        EXPECT_EQ(g.bytes_per_sector, m.bytes_per_sector);
        EXPECT_EQ(g.sectors_per_cluster, m.sectors_per_cluster);
        EXPECT_GE(g.root_entries, m.root_entries) << "mkfs.fat rounds up to whole clusters";
        EXPECT_EQ(g.fat_bits, m.fat_bits);
        EXPECT_EQ(g.first_data_sector, g.reserved_sectors + g.number_of_fats * g.sectors_per_fat + g.root_sectors);
    }
    MakeFatImage(scratch / "v.img", 1440, "-f 2 -F 12");
    const auto floppy = BootSectorOf(scratch / "v.img");
    const auto decoded = DecodeFatGeometry(floppy.data(), floppy.size(), 1474560);
    ASSERT_TRUE(decoded.ok());
    const FatGeometry& g = *decoded;
    EXPECT_EQ(g.root_sectors, 14u);
    EXPECT_EQ(g.first_data_sector, 33u);
    EXPECT_EQ(g.cluster_count, 2847u);
}

TEST(BootSectorCheck, AnythingElseIsNotFormatted) {
    ScratchDir scratch;
    MakeFatImage(scratch / "v.img", 20000, "-F 16 -s 4");
    const auto good = BootSectorOf(scratch / "v.img");
    const uint64_t device = 20000 * 1024;
    struct Damage {
        const char* what;
        size_t offset;
        int width;
        uint32_t value;
    };
    const Damage damages[] = {
        {"bytes per sector 0", 11, 2, 0},         {"bytes per sector 1000", 11, 2, 1000},
        {"bytes per sector 64", 11, 2, 64},       {"bytes per sector 8192", 11, 2, 8192},
        {"sectors per cluster 0", 13, 1, 0},      {"sectors per cluster 3", 13, 1, 3},
        {"no reserved sector", 14, 2, 0},         {"no FAT", 16, 1, 0},
        {"no root entries", 17, 2, 0},            {"no sectors", 19, 2, 0},
        {"sectors per FAT 0", 22, 2, 0},          {"FAT too small", 22, 2, 2},
        {"system area past the volume", 19, 2, 100},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        auto sector = good;
        if (d.width == 1) sector[d.offset] = static_cast<uint8_t>(d.value);
        if (d.width == 2) platform::Store16(sector.data() + d.offset, static_cast<uint16_t>(d.value));
        if (d.width == 4) platform::Store32(sector.data() + d.offset, d.value);
        EXPECT_FALSE(DecodeFatGeometry(sector.data(), sector.size(), device).ok());
    }
    EXPECT_FALSE(DecodeFatGeometry(good.data(), good.size(), 10 * 512).ok()) << "system area past the device";
    // 65525 clusters or more, even with a FAT that would hold them: FAT32.
    auto many = good;
    platform::Store16(many.data() + 19, 0);
    platform::Store32(many.data() + 32, 270000);
    platform::Store16(many.data() + 22, 520);
    EXPECT_FALSE(DecodeFatGeometry(many.data(), many.size(), 270000ull * 512).ok());
    MakeFatImage(scratch / "v32.img", 300000, "-F 32");
    const auto fat32 = BootSectorOf(scratch / "v32.img");
    EXPECT_FALSE(DecodeFatGeometry(fat32.data(), fat32.size(), 300000 * 1024).ok());
    const std::vector<uint8_t> zeros(512, 0);
    EXPECT_FALSE(DecodeFatGeometry(zeros.data(), zeros.size(), device).ok());
}

TEST(FatFormatter, VolumesAreCleanAndReadByMtools) {
    ScratchDir scratch;
    std::vector<std::pair<std::string, platform::FatFormat>> formats = {
        {"floppy", platform::FloppyFormat1440()},
        {"fat16_2k", platform::HardDiskFormat(24u << 20, 2048)},
        {"fat16_32k", platform::HardDiskFormat(200u << 20, 32768)},
        {"fat12_hd", platform::HardDiskFormat(8u << 20, 4096)},
    };
    formats.push_back({"fat16_4k_sectors", platform::HardDiskFormat(100u << 20, 4096)});
    formats.back().second.bytes_per_sector = 4096;
    formats.back().second.total_sectors = (100u << 20) / 4096;
    formats.back().second.sectors_per_cluster = 1;
    formats.back().second.root_entries = 1024;
    for (auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        format.label = "TEST";
        const std::string image = scratch / (name + ".img");
        ASSERT_TRUE(platform::CreateFatImage(image, format).ok());
        std::string report;
        EXPECT_TRUE(FsckClean(image, &report)) << report;
        WriteFileBytes(scratch / "host.bin", PatternBytes(100000, 1));
        McopyInto(image, scratch / "host.bin", "FILE.BIN");
        EXPECT_EQ(MtypeBytes(image, "FILE.BIN"), PatternBytes(100000, 1));
        EXPECT_TRUE(FsckClean(image, &report)) << report;
        const auto sector = BootSectorOf(image);
        const auto decoded = DecodeFatGeometry(sector.data(), sector.size(), std::filesystem::file_size(image));
        ASSERT_TRUE(decoded.ok());
        const FatGeometry& g = *decoded;
        EXPECT_EQ(g.bytes_per_sector * g.sectors_per_cluster,
                  format.bytes_per_sector * format.sectors_per_cluster);
    }
    platform::FatFormat impossible = platform::HardDiskFormat(8u << 30, 2048);  // too many clusters
    EXPECT_EQ(platform::CreateFatImage(scratch / "x.img", impossible).error().errno_value, EINVAL);
}

}  // namespace
}  // namespace velmorak::testing
