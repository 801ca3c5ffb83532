// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT12/FAT16 driver behind the file services, checked against dosfstools and mtools
// on volumes made by mkfs.fat.
#include <string>
#include <vector>

#include "support/mapped_drives.h"
#include "host/sector_access.h"

namespace velmorak::testing {
namespace {

// One volume to test on. kib and options go to MakeFatImage, while cluster_bytes is the cluster
// size those options should give; the first test compares it with the driver's own answer. The
// name becomes part of the test name, so it must be unique and hold just letters, digits and
// underscores.
struct Geometry {
    const char* name;
    uint64_t kib;
    const char* options;
    uint32_t cluster_bytes;
};

// A 1.44 MB floppy; FAT16 with 2, 16 and 32 KB clusters; 64 KB clusters; 4096-byte
// sectors with a root of 1024 entries.
const Geometry kGeometries[] = {
    {"floppy", 1440, "-f 2 -F 12", 512},          {"fat16_2k", 20000, "-F 16 -s 4", 2048},
    {"fat16_16k", 80000, "-F 16 -s 32", 16384},   {"fat16_32k", 160000, "-F 16 -s 64", 32768},
    {"fat16_64k", 300000, "-F 16 -s 128", 65536}, {"fat16_4k_sectors", 120000, "-F 16 -S 4096 -s 1 -r 1024", 4096},
};

// GoogleTest finds this by overload and prints the name for a failed parameter instead of a dump
// of its bytes.
void PrintTo(const Geometry& g, std::ostream* out) { *out << g.name; }

// Runs its tests once for each entry of kGeometries, with a freshly made image mapped as C:.
class FatDriverTest : public MappedDrives, public ::testing::WithParamInterface<Geometry> {
protected:
    void SetUp() override {
        image_ = scratch_ / "volume.img";
        MakeFatImage(image_, GetParam().kib, GetParam().options);
        Map({"C=" + image_});
    }
    // Runs on the image while it is still mapped, so the driver's changes must have reached the
    // file by the time its calls return.
    void ExpectClean() {
        std::string report;
        EXPECT_TRUE(FsckClean(image_, &report)) << report;
    }
    std::string image_;
};

TEST_P(FatDriverTest, FilesWrittenByTheDriverAreCleanAndReadByMtools) {
    const uint32_t cluster = GetParam().cluster_bytes;
    ASSERT_EQ(Free('C').sectors_per_cluster * Free('C').bytes_per_sector, cluster);
    // The sizes sit around the cluster boundary: nothing, one byte, one short of a cluster,
    // exactly one, and one over. The last, 98,314 bytes, takes 193 clusters of 512 bytes but two
    // of 64 KB.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"EMPTY.DAT", 0},          {"ONE", 1},
        {"LESS.BIN", cluster - 1}, {"EXACT.BIN", cluster},
        {"MORE.BIN", cluster + 1}, {"VELMORAK.DAT", 3 * 32768 + 10},
    };
    uint32_t seed = 1;
    // A seed of its own gives each file different bytes, so clusters mixed up between files would
    // show.
    for (const auto& [name, size] : files) ASSERT_EQ(WriteFile("C:\\" + name, PatternBytes(size, seed++)), 0) << name;
    ExpectClean();
    // Starting the seed again and walking the list in the same order rebuilds the contents that
    // were written.
    seed = 1;
    for (const auto& [name, size] : files) EXPECT_EQ(MtypeBytes(image_, name), PatternBytes(size, seed++)) << name;
    EXPECT_NE(MdirTree(image_).find("VELMORAK.DAT"), std::string::npos);
}

TEST_P(FatDriverTest, FilesPutByMcopyAreReadBack) {
    // Five full clusters and 77 bytes, so the chain has six links and ends in a partly used
    // cluster.
    const std::string bytes = PatternBytes(5 * GetParam().cluster_bytes + 77, 9);
    WriteFileBytes(scratch_ / "host.bin", bytes);
    McopyInto(image_, scratch_ / "host.bin", "VELMORAK.SYS");
    // The host tool stores a long name with a short alias beside it; the driver is asked for the
    // alias, LONGFI~1.BIN.
    McopyInto(image_, scratch_ / "host.bin", "long file name.bin");
    std::string back;
    ASSERT_EQ(ReadFile("C:\\VELMORAK.SYS", back), 0);
    EXPECT_EQ(back, bytes);
    ASSERT_EQ(ReadFile("C:\\LONGFI~1.BIN", back), 0);
    EXPECT_EQ(back, bytes);
}

TEST_P(FatDriverTest, AVolumeThatFillsUpStaysClean) {
    const uint32_t cluster = GetParam().cluster_bytes;
    // A first file takes all but about 40 clusters, written as one chunk over and over.
    const std::string chunk = PatternBytes(32768, 3);
    // Rounded down to whole 32 KB chunks, so more than 40 clusters may stay free. On the floppy,
    // 2847 - 40 clusters of 512 bytes hold 43 chunks, which leaves 95 clusters. The file ends on a
    // cluster boundary in all the geometries, since a chunk is a multiple of the cluster or, at 64
    // KB, half of one. The volume needs more than 40 free clusters, or the subtraction wraps.
    const uint64_t first_bytes = (static_cast<uint64_t>(Free('C').free_clusters) - 40) * cluster / 32768 * 32768;
    uint16_t h;
    ASSERT_EQ(host::HostCreate("C:\\FIRST.BIN", 0, h), 0);
    for (uint64_t at = 0; at < first_bytes; at += 32768) {
        uint32_t done = 0;
        ASSERT_EQ(host::HostWrite(h, chunk.data(), 32768, done), 0);
        ASSERT_EQ(done, 32768u);
    }
    ASSERT_EQ(host::HostClose(h), 0);
    // Asked after the close, so this is exactly what the next file can take.
    const uint64_t left = static_cast<uint64_t>(Free('C').free_clusters) * cluster;
    const std::string bytes = PatternBytes(static_cast<size_t>(left + 100000), 4);
    uint32_t written = 0;
    EXPECT_EQ(WriteFile("C:\\FULL.BIN", bytes, &written), 0) << "a full disk is a short write, no error";
    EXPECT_EQ(written, left);
    EXPECT_EQ(Free('C').free_clusters, 0u);
    uint32_t none = 0;
    // Creating a file still succeeds on the full volume, because its entry goes in the fixed root
    // directory and needs no cluster; the one byte is what finds no room.
    EXPECT_EQ(WriteFile("C:\\MORE.BIN", "x", &none), 0);
    EXPECT_EQ(none, 0u);
    ExpectClean();
    EXPECT_EQ(MtypeBytes(image_, "FULL.BIN"), bytes.substr(0, written));
    const std::string first = MtypeBytes(image_, "FIRST.BIN");
    ASSERT_EQ(first.size(), first_bytes);
    // Compares one chunk in 97 to keep the large volumes quick; the floppy's 43 chunks get just
    // the first one compared. The size check above covers the whole length.
    for (uint64_t at = 0; at < first_bytes; at += 32768 * 97)
        ASSERT_EQ(first.compare(static_cast<size_t>(at), 32768, chunk), 0) << at;
}

TEST_P(FatDriverTest, DeleteAndTruncationFreeTheChain) {
    const auto empty = Free('C');
    const uint32_t cluster = GetParam().cluster_bytes;
    ASSERT_EQ(WriteFile("C:\\A.TMP", PatternBytes(7 * cluster, 1)), 0);
    ASSERT_EQ(WriteFile("C:\\B.TMP", PatternBytes(3 * cluster + 1, 2)), 0);
    ASSERT_EQ(WriteFile("C:\\KEEP.DAT", PatternBytes(2 * cluster, 3)), 0);
    // 7 + 4 + 2 clusters: the one byte over three clusters costs B.TMP a fourth.
    EXPECT_EQ(Free('C').free_clusters, empty.free_clusters - 13);
    // Creating over a file truncates it and frees its clusters.
    ASSERT_EQ(WriteFile("C:\\A.TMP", PatternBytes(cluster, 4)), 0);
    // A.TMP went from seven clusters to one, so 1 + 4 + 2 are in use.
    EXPECT_EQ(Free('C').free_clusters, empty.free_clusters - 7);
    ExpectClean();
    EXPECT_EQ(host::HostDelete("C:\\*.TMP"), 0);
    // The wildcard took both .TMP files, and the two clusters of KEEP.DAT remain.
    EXPECT_EQ(Free('C').free_clusters, empty.free_clusters - 2);
    EXPECT_EQ(host::HostDelete("C:\\?.TMP"), 2) << "nothing left to match";
    uint16_t handle;
    EXPECT_EQ(host::HostOpen("C:\\A.TMP", 0, handle), 2);
    ExpectClean();
    EXPECT_EQ(MtypeBytes(image_, "KEEP.DAT"), PatternBytes(2 * cluster, 3));
    // A file with a long name: its long-name entries go with it.
    WriteFileBytes(scratch_ / "host.bin", "long");
    McopyInto(image_, scratch_ / "host.bin", "a long name.txt");
    EXPECT_EQ(host::HostDelete("C:\\ALONGN~1.TXT"), 0);
    ExpectClean();
    EXPECT_EQ(MdirTree(image_).find("long"), std::string::npos) << MdirTree(image_);
}

INSTANTIATE_TEST_SUITE_P(Geometries, FatDriverTest, ::testing::ValuesIn(kGeometries),
                         [](const auto& info) { return std::string(info.param.name); });

// Works on a single layout, FAT16 with 512-byte sectors and 2 KB clusters, because the tests below
// compute sector numbers and FAT entry offsets for it.
class FatFileTest : public MappedDrives {
protected:
    void SetUp() override {
        image_ = scratch_ / "volume.img";
        MakeFatImage(image_, 20000, "-F 16 -s 4");
        Map({"C=" + image_});
    }
    std::string image_;
};

TEST_F(FatFileTest, SeekReadAndOverwriteInsideAFile) {
    std::string bytes = PatternBytes(20000, 5);
    ASSERT_EQ(WriteFile("C:\\F.BIN", bytes), 0);
    uint16_t h;
    // Mode 2 opens for reading and writing, which the mixed calls below need.
    ASSERT_EQ(host::HostOpen("C:\\F.BIN", 2, h), 0);
    int64_t position = -1;
    // The third argument is the origin: 0 is the start, 1 the current position, 2 the end.
    ASSERT_EQ(host::HostSeek(h, 0, 2, position), 0);
    EXPECT_EQ(position, 20000);
    ASSERT_EQ(host::HostSeek(h, 4000, 0, position), 0);
    uint32_t done;
    ASSERT_EQ(host::HostWrite(h, "ABCDEFGH", 8, done), 0);
    bytes.replace(4000, 8, "ABCDEFGH");
    // The write left the position at 4008, so eight back is 4000 again.
    ASSERT_EQ(host::HostSeek(h, -8, 1, position), 0);
    EXPECT_EQ(position, 4000);
    char back[8];
    ASSERT_EQ(host::HostRead(h, back, 8, done), 0);
    EXPECT_EQ(std::string(back, 8), "ABCDEFGH");
    // Reading at the end moves nothing; a write past the end fills the gap with zeros.
    ASSERT_EQ(host::HostSeek(h, 20000, 0, position), 0);
    ASSERT_EQ(host::HostRead(h, back, 8, done), 0);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(host::HostSeek(h, 30000, 0, position), 0);
    ASSERT_EQ(host::HostWrite(h, "Z", 1, done), 0);
    // The gap runs from 20,000 to 30,000 and starts inside the file's tenth cluster, so the zeros
    // must cover the rest of that cluster as well as the newly taken ones.
    bytes += std::string(10000, '\0') + "Z";
    EXPECT_EQ(host::HostClose(h), 0);
    EXPECT_TRUE(FsckClean(image_));
    EXPECT_EQ(MtypeBytes(image_, "F.BIN"), bytes);
}

TEST_F(FatFileTest, AnOpenFileKeepsReadingWhileTheSystemAreaIsRewritten) {
    const std::string bytes = PatternBytes(50000, 6);
    ASSERT_EQ(WriteFile("C:\\VELMORAK.SYS", bytes), 0);
    uint16_t h;
    ASSERT_EQ(host::HostOpen("C:\\VELMORAK.SYS", 0, h), 0);
    std::string back(50000, '\0');
    uint32_t done;
    ASSERT_EQ(host::HostRead(h, back.data(), 10000, done), 0);
    // Wipe both FATs and the root directory (sectors 1 .. first data sector) by sector.
    const uint32_t total_clusters_before = Free('C').total_clusters;
    uint8_t boot[512];
    // Drive 2 is C:, counting from A: as 0; the call reads one sector starting at sector 0.
    ASSERT_EQ(host::AbsoluteRead(2, 0, 1, boot), 0);
    // Boot sector fields are little-endian: sectors per FAT at byte 22, root entries at 17,
    // reserved sectors at 14.
    const uint32_t sectors_per_fat = boot[22] | (boot[23] << 8);
    const uint32_t root_entries = boot[17] | (boot[18] << 8);
    const uint32_t reserved = boot[14] | (boot[15] << 8);
    // Two FATs follow the reserved sectors, then the root at 32 bytes an entry.
    const uint32_t first_data = reserved + 2 * sectors_per_fat + root_entries * 32 / 512;
    const std::vector<char> zeros(65536, 0);
    // Starts after the reserved sectors, so the boot sector survives and the total cluster count
    // can still be compared at the end. 128 sectors are the 65,536 bytes of the buffer; the last
    // write is cut to what remains.
    for (uint32_t s = reserved; s < first_data; s += 128)
        ASSERT_EQ(host::AbsoluteWrite(2, s, std::min<uint32_t>(128, first_data - s), zeros.data()), 0);
    // The FAT on the medium is all zeros by now, so these 40,000 bytes can come back right only if
    // the open file does not depend on it.
    ASSERT_EQ(host::HostRead(h, back.data() + 10000, 40000, done), 0);
    EXPECT_EQ(done, 40000u);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(host::HostClose(h), 0);
    // The next query sees the FAT as the sectors now hold it.
    EXPECT_EQ(host::HostOpen("C:\\VELMORAK.SYS", 0, h), 2);
    EXPECT_EQ(Free('C').total_clusters, total_clusters_before);
}

TEST_F(FatFileTest, QueriesSeeFatChangesMadeBySectorAccess) {
    // Counting once before the sector write means a count kept from this query would be caught
    // below.
    const auto before = Free('C');
    // Mark clusters 2 .. 9 as used in the first FAT by a sector write.
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(host::AbsoluteRead(2, 0, 1, sector.data()), 0);
    const uint32_t reserved = sector[14] | (sector[15] << 8);
    ASSERT_EQ(host::AbsoluteRead(2, reserved, 1, sector.data()), 0);
    // A FAT16 entry is two bytes, so cluster c lies at 2 * c and these are bytes 4 to 19. 0xFFFF
    // marks the end of a chain, hence a cluster in use; entries 0 and 1 are reserved and stay as
    // they are.
    for (int c = 2; c < 10; ++c) sector[2 * c] = sector[2 * c + 1] = 0xFF;
    ASSERT_EQ(host::AbsoluteWrite(2, reserved, 1, sector.data()), 0);
    EXPECT_EQ(Free('C').free_clusters, before.free_clusters - 8);
}

}  // namespace
}  // namespace velmorak::testing
