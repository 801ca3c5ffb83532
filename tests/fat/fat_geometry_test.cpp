// SPDX-License-Identifier: GPL-3.0-or-later
// Which boot sectors describe a FAT12/FAT16 volume, and the layout read from them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <regex>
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

using fat::DecodeFatGeometry;
using fat::FatGeometry;

// 4096 bytes cover the largest sector used here; with smaller sectors the decoder is handed more
// than the boot sector.
std::vector<uint8_t> BootSectorOf(const std::string& image) {
    const std::string bytes = ReadFileHead(image, 4096);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The layout as dosfstools reads it: the figures of `fsck.fat -v -n`, each found by the
// words that follow or precede it in its report.
struct FsckLayout {
    // The order matters: ExpectLayoutAsFsckReads fills these by position, and as all have the same
    // type, two swapped fields would still compile.
    uint32_t bytes_per_sector = 0, cluster_bytes = 0, reserved_sectors = 0, number_of_fats = 0, fat_bits = 0,
             sectors_per_fat = 0, first_root_sector = 0, root_entries = 0, first_data_sector = 0, cluster_count = 0,
             total_sectors = 0;
    // Defaulted, so a field added later is compared without further code.
    bool operator==(const FsckLayout&) const = default;
};

// GoogleTest uses this to print both layouts when the comparison fails.
void PrintTo(const FsckLayout& f, std::ostream* out) {
    *out << f.bytes_per_sector << " bytes a sector, " << f.cluster_bytes << " a cluster, " << f.reserved_sectors
         << " reserved, " << f.number_of_fats << " FATs of " << f.fat_bits << " bits and " << f.sectors_per_fat
         << " sectors, root at " << f.first_root_sector << " with " << f.root_entries << " entries, data at "
         << f.first_data_sector << ", " << f.cluster_count << " clusters, " << f.total_sectors << " sectors";
}

FsckLayout FsckLayoutOf(const std::string& image) {
    const std::string report = CommandOutput("fsck.fat -v -n " + Quote(image) + " 2>&1");
    // Returns the first capture of the first match. A missing figure records a failure and gives 0
    // rather than stopping, so one run names all the patterns that no longer fit the report.
    auto figure = [&](const char* pattern) -> uint32_t {
        std::smatch match;
        if (!std::regex_search(report, match, std::regex(pattern))) {
            ADD_FAILURE() << "no \"" << pattern << "\" in:\n" << report;
            return 0;
        }
        return static_cast<uint32_t>(std::stoul(match[1].str()));
    };
    FsckLayout f;
    f.bytes_per_sector = figure(R"((\d+) bytes per logical sector)");
    f.cluster_bytes = figure(R"((\d+) bytes per cluster)");
    f.reserved_sectors = figure(R"((\d+) reserved sectors?)");
    f.number_of_fats = figure(R"((\d+) FATs?,)");
    f.fat_bits = figure(R"((\d+) bit entries)");
    // Takes the sector count in the parentheses, not the byte count before them: 9 for the 1.44 MB
    // floppy.
    f.sectors_per_fat = figure(R"(bytes per FAT \(= (\d+) sectors?\))");
    // The byte offset is matched but not captured; the sector number is what the decoder's field
    // holds.
    f.first_root_sector = figure(R"(Root directory starts at byte \d+ \(sector (\d+)\))");
    f.root_entries = figure(R"((\d+) root directory entries)");
    f.first_data_sector = figure(R"(Data area starts at byte \d+ \(sector (\d+)\))");
    f.cluster_count = figure(R"((\d+) data clusters)");
    f.total_sectors = figure(R"((\d+) sectors total)");
    return f;
}

// Every figure of the decoded layout as fsck.fat reads the same volume.
void ExpectLayoutAsFsckReads(const FatGeometry& g, const std::string& image) {
    // Must follow the declaration order of FsckLayout. Braces refuse a narrowing conversion, hence
    // the cast of the bit count.
    const FsckLayout decoded = {g.bytes_per_sector,
                                g.cluster_bytes,
                                g.reserved_sectors,
                                g.number_of_fats,
                                static_cast<uint32_t>(g.fat_bits),
                                g.sectors_per_fat,
                                g.first_root_sector,
                                g.root_entries,
                                g.first_data_sector,
                                g.cluster_count,
                                g.total_sectors};
    EXPECT_EQ(decoded, FsckLayoutOf(image)) << image;
}

// What a set of mkfs.fat options should decode to. root_entries is a lower bound, as mkfs.fat may
// round it up; the other figures must match exactly.
struct Made {
    const char* options;
    uint64_t kib;
    uint32_t bytes_per_sector, sectors_per_cluster, root_entries;
    int fat_bits;
};

TEST(BootSectorCheck, VolumesOfMkfsFatAreAccepted) {
    const Made made[] = {
        {"-f 2 -F 12", 1440, 512, 1, 224, 12},           {"-F 16 -s 4", 20000, 512, 4, 512, 16},
        {"-F 16 -s 64", 160000, 512, 64, 512, 16},       {"-F 16 -s 128", 300000, 512, 128, 512, 16},
        {"-F 16 -s 4 -r 2048", 20000, 512, 4, 2048, 16}, {"-F 16 -S 4096 -s 1", 120000, 4096, 1, 512, 16},
        {"-F 12 -S 2048 -s 2", 8000, 2048, 2, 512, 12},
    };
    ScratchDir scratch;
    for (const Made& m : made) {
        SCOPED_TRACE(m.options);
        MakeFatImage(scratch / "v.img", m.kib, m.options);
        const auto sector = BootSectorOf(scratch / "v.img");
        // The third argument is the size of the device in bytes, here the whole image, so none of
        // these volumes runs past its end.
        const auto decoded = DecodeFatGeometry(sector.data(), sector.size(), m.kib * 1024);
        // The result may be dereferenced only when it holds a layout, so a refusal has to end the
        // test here.
        ASSERT_TRUE(decoded.ok()) << decoded.error().reason;
        const FatGeometry& g = *decoded;
        EXPECT_EQ(g.bytes_per_sector, m.bytes_per_sector);
        EXPECT_EQ(g.sectors_per_cluster, m.sectors_per_cluster);
        EXPECT_GE(g.root_entries, m.root_entries) << "mkfs.fat rounds up to whole clusters";
        EXPECT_EQ(g.fat_bits, m.fat_bits);
        ExpectLayoutAsFsckReads(g, scratch / "v.img");
    }
    MakeFatImage(scratch / "v.img", 1440, "-f 2 -F 12");
    const auto floppy = BootSectorOf(scratch / "v.img");
    // 1,474,560 bytes are 1440 KB, or 2880 sectors.
    const auto decoded = DecodeFatGeometry(floppy.data(), floppy.size(), 1474560);
    ASSERT_TRUE(decoded.ok());
    const FatGeometry& g = *decoded;
    // 224 entries of 32 bytes fill 14 sectors of 512. One reserved sector, two FATs of 9 and these
    // 14 put the data at sector 33, and 2880 - 33 leaves 2847 clusters of one sector.
    EXPECT_EQ(g.root_sectors, 14u);
    EXPECT_EQ(g.first_data_sector, 33u);
    EXPECT_EQ(g.cluster_count, 2847u);
}

TEST(BootSectorCheck, AnythingElseIsNotFormatted) {
    ScratchDir scratch;
    MakeFatImage(scratch / "v.img", 20000, "-F 16 -s 4");
    const auto good = BootSectorOf(scratch / "v.img");
    const uint64_t device = 20000 * 1024;
    // One field of the boot sector to overwrite: its byte offset, its width in bytes (1, 2 or 4)
    // and the bad value, stored little-endian.
    struct Damage {
        const char* what;
        size_t offset;
        int width;
        uint32_t value;
    };
    // Sector sizes must be powers of two from 128 to 4096, so 64 and 8192 fall just outside. Two
    // sectors of FAT hold 512 entries of 16 bits, far too few for nearly 10,000 clusters. With 100
    // sectors in all, two FATs of about 40 and a root of 32 no longer fit.
    const Damage damages[] = {
        {"bytes per sector 0", 11, 2, 0},
        {"bytes per sector 1000", 11, 2, 1000},
        {"bytes per sector 64", 11, 2, 64},
        {"bytes per sector 8192", 11, 2, 8192},
        {"sectors per cluster 0", 13, 1, 0},
        {"sectors per cluster 3", 13, 1, 3},
        {"no reserved sector", 14, 2, 0},
        {"no FAT", 16, 1, 0},
        {"no root entries", 17, 2, 0},
        {"no sectors", 19, 2, 0},
        {"sectors per FAT 0", 22, 2, 0},
        {"FAT too small", 22, 2, 2},
        {"system area past the volume", 19, 2, 100},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A fresh copy each time, so a refusal is down to this one field and not to damage left by
        // an earlier case.
        auto sector = good;
        if (d.width == 1) sector[d.offset] = static_cast<uint8_t>(d.value);
        if (d.width == 2) fat::Store16(sector.data() + d.offset, static_cast<uint16_t>(d.value));
        if (d.width == 4) fat::Store32(sector.data() + d.offset, d.value);
        EXPECT_FALSE(DecodeFatGeometry(sector.data(), sector.size(), device).ok());
    }
    // The boot sector is undamaged here; the device of ten sectors is what cannot hold the FATs
    // and the root.
    EXPECT_FALSE(DecodeFatGeometry(good.data(), good.size(), 10 * 512).ok()) << "system area past the device";
    // 65525 clusters or more, even with a FAT that would hold them: FAT32.
    auto many = good;
    // Zero in the 16-bit sector count sends the reader to the 32-bit count at byte 32, which is
    // needed for 270,000 sectors. At four sectors a cluster that makes about 67,200 clusters, and
    // 520 sectors of FAT have room for 133,120 entries, so the cluster count is the reason to
    // refuse.
    fat::Store16(many.data() + 19, 0);
    fat::Store32(many.data() + 32, 270000);
    fat::Store16(many.data() + 22, 520);
    EXPECT_FALSE(DecodeFatGeometry(many.data(), many.size(), 270000ull * 512).ok());
    MakeFatImage(scratch / "v32.img", 300000, "-F 32");
    const auto fat32 = BootSectorOf(scratch / "v32.img");
    // A FAT32 boot sector has zero in the 16-bit sectors-per-FAT and root entry fields.
    EXPECT_FALSE(DecodeFatGeometry(fat32.data(), fat32.size(), 300000 * 1024).ok());
    // A blank sector, as on a medium that was never formatted.
    const std::vector<uint8_t> zeros(512, 0);
    EXPECT_FALSE(DecodeFatGeometry(zeros.data(), zeros.size(), device).ok());
}

TEST(BootSectorCheck, ASectorOfTheSmallestSizeIsEnough) {
    // 128-byte sectors: one reserved, one FAT, a root of 4 entries, 50 clusters. The whole
    // system area (the start of its system image) is 384 bytes.
    std::vector<uint8_t> area(3 * 128, 0);
    fat::Store16(area.data() + 11, 128);
    area[13] = 1;
    fat::Store16(area.data() + 14, 1);
    area[16] = 1;
    // Four entries of 32 bytes fill exactly one sector of 128.
    fat::Store16(area.data() + 17, 4);
    // 53 sectors less the three of the system area leave 50 clusters of one sector. Their FAT12
    // entries fit the single FAT sector, which has room for 85.
    fat::Store16(area.data() + 19, 53);
    fat::Store16(area.data() + 22, 1);
    // The device is given as 384 bytes although the volume claims 53 sectors, or 6784 bytes. This
    // must be accepted: the system area has to lie on the device, the data area need not.
    const auto decoded = DecodeFatGeometry(area.data(), area.size(), area.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error().reason;
    EXPECT_EQ(decoded->first_data_sector, 3u);
    EXPECT_EQ(decoded->cluster_count, 50u);
    // 127 bytes are refused even though the fields themselves lie well within them.
    EXPECT_FALSE(DecodeFatGeometry(area.data(), 127, area.size()).ok()) << "less than the smallest sector";
    EXPECT_FALSE(DecodeFatGeometry(area.data(), area.size(), area.size() - 1).ok()) << "system area past the device";
}

TEST(FatFormatter, VolumesAreCleanAndReadByMtools) {
    ScratchDir scratch;
    std::vector<std::pair<std::string, fat::FatFormat>> formats = {
        {"floppy", fat::FloppyFormat1440()},
        {"fat16_2k", fat::HardDiskFormat(24u << 20, 2048)},
        {"fat16_32k", fat::HardDiskFormat(200u << 20, 32768)},
        {"fat12_hd", fat::HardDiskFormat(8u << 20, 4096)},
    };
    formats.push_back({"fat16_4k_sectors", fat::HardDiskFormat(100u << 20, 4096)});
    // Turns the 100 MB format into one with 4096-byte sectors. The sector size, the total (25,600
    // sectors) and the sectors per cluster have to change together to keep the volume and its
    // 4096-byte clusters the same size; the 1024 root entries then fill eight sectors.
    formats.back().second.bytes_per_sector = 4096;
    formats.back().second.total_sectors = (100u << 20) / 4096;
    formats.back().second.sectors_per_cluster = 1;
    formats.back().second.root_entries = 1024;
    for (auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        format.label = "TEST";
        const std::string image = scratch / (name + ".img");
        ASSERT_TRUE(host::CreateFatImage(image, format).ok());
        std::string report;
        // Checked once as formatted and again after mcopy has added a file, so a fault that shows
        // only when clusters are taken is caught too.
        EXPECT_TRUE(FsckClean(image, &report)) << report;
        WriteFileBytes(scratch / "host.bin", PatternBytes(100000, 1));
        McopyInto(image, scratch / "host.bin", "FILE.BIN");
        EXPECT_EQ(MtypeBytes(image, "FILE.BIN"), PatternBytes(100000, 1));
        EXPECT_TRUE(FsckClean(image, &report)) << report;
        const auto sector = BootSectorOf(image);
        // The size of the created file serves as the device size, so an image too short for its
        // own system area would be refused.
        const auto decoded = DecodeFatGeometry(sector.data(), sector.size(), std::filesystem::file_size(image));
        ASSERT_TRUE(decoded.ok());
        const FatGeometry& g = *decoded;
        // Compares the cluster size in bytes with the one asked for; the fsck.fat comparison that
        // follows covers the remaining figures.
        EXPECT_EQ(g.bytes_per_sector * g.sectors_per_cluster, format.bytes_per_sector * format.sectors_per_cluster);
        ExpectLayoutAsFsckReads(g, image);
    }
    fat::FatFormat impossible = fat::HardDiskFormat(8u << 30, 2048);  // too many clusters
    EXPECT_EQ(host::CreateFatImage(scratch / "x.img", impossible).error().errno_value, EINVAL);
}

}  // namespace
}  // namespace velmorak::testing
