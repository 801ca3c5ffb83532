// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes at the edges of the FAT entry rules, saved with keys 1 and 4 into a folder and
// brought back with keys 3 and 6 onto a fresh volume of the same geometry: 4084 clusters
// (the last 12-bit count), 4085 and 4087 (the first 16-bit ones), and a FAT16 volume of
// 65,524 clusters whose last file runs through clusters 0xFFF0 to 0xFFF5, the cluster
// numbers that look like reserved FAT values. Then an image on a volume drive whose FAT
// chain is damaged: compare and restore refuse it and the target is left as it was.
#include <cctype>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

uint32_t Load16(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The byte offset of the first FAT copy of a volume image.
size_t FirstFat(const std::string& volume) { return static_cast<size_t>(Load16(volume, 14)) * 512; }

uint32_t Fat16Entry(const std::string& volume, uint32_t cluster) {
    return Load16(volume, FirstFat(volume) + 2 * cluster);
}

// Whether the bitmap of a VELMORAK.DAT holds `cluster`.
bool ImageHoldsCluster(const std::string& image, uint32_t cluster) {
    const size_t bitmap = static_cast<size_t>(Load16(image, 0)) * 512;
    return (Load16(image, bitmap + 2 * (cluster / 16)) & (0x8000u >> (cluster % 16))) != 0;
}

struct EdgeVolume {
    const char* what;
    uint64_t kib;
    const char* options;
    uint32_t clusters;  // set by hand after mkfs.fat; 0 keeps what mkfs.fat made
    bool top_file;      // a file in the last clusters instead of a fragmented tree
};

void PrintTo(const EdgeVolume& v, std::ostream* out) { *out << v.what; }

class ClusterEdgeRoundTrip : public ClusterImageProgramTest, public ::testing::WithParamInterface<EdgeVolume> {
protected:
    void MakeVolume(const std::string& path) const {
        const EdgeVolume v = GetParam();
        MakeFatImage(path, v.kib, v.options);
        if (v.clusters != 0) SetClusterCount(path, v.clusters);
    }

    // A small file, then a file on the last `tail` clusters of the volume: a filler takes
    // the clusters between and is deleted again, so the backup stays small.
    void FillToTheTop(const std::string& image, uint32_t clusters, uint32_t tail) const {
        const std::string small = Path("small.bin");
        WriteFileBytes(small, PatternBytes(3000, 11));
        McopyInto(image, small, "SMALL.BIN");
        const uint32_t used = 6;  // SMALL.BIN's clusters of 512 bytes
        const std::string filler = Path("filler.bin");
        WriteFileBytes(filler, std::string(static_cast<size_t>(clusters - used - tail) * 512, 'f'));
        McopyInto(image, filler, "FILLER.BIN");
        WriteFileBytes(Path("top.bin"), PatternBytes(tail * 512 - 100, 12));
        McopyInto(image, Path("top.bin"), "TOP.BIN");
        Shell("mdel -i " + Quote(image) + " ::FILLER.BIN");
    }
};

TEST_P(ClusterEdgeRoundTrip, RestoredVolumeIsTheSourceAgain) {
    const EdgeVolume v = GetParam();
    const std::string source = Path("source.img");
    const std::string target = Path("target.img");
    const std::string images = Folder("images");
    MakeVolume(source);
    const std::string made = ReadFileBytes(source);
    const uint32_t clusters = v.clusters != 0 ? v.clusters : 4087;
    ASSERT_EQ(made.size() / 512, FirstDataSector(made) + static_cast<size_t>(clusters) * SectorsPerCluster(made))
        << "the volume has " << clusters << " clusters";
    constexpr uint32_t kTail = 14;
    if (v.top_file) {
        FillToTheTop(source, clusters, kTail);
        // TOP.BIN's chain: cluster 0xFFEF links to 0xFFF0, and so on up to the last
        // cluster, which ends it.
        const std::string volume = ReadFileBytes(source);
        const uint32_t last = clusters + 1;
        for (uint32_t c = last - kTail + 1; c < last; ++c) ASSERT_EQ(Fat16Entry(volume, c), c + 1) << std::hex << c;
        ASSERT_GE(Fat16Entry(volume, last), 0xFFF8u);
        ASSERT_EQ(Fat16Entry(volume, 0xFFEF), 0xFFF0u);
    } else {
        FillFragmented(source, 150, 40);
    }
    ASSERT_TRUE(FsckClean(source));
    MakeVolume(target);

    const ProgramRun backup = Run({"C=" + source, "D=" + images}, "1CD 4CDk");
    EXPECT_NE(backup.FindFrame(" All clusters backed up."), nullptr) << backup.Transcript();
    if (v.top_file) {
        const std::string image = ReadFileBytes(images + "/VELMORAK.DAT");
        for (uint32_t c = clusters + 2 - kTail; c <= clusters + 1; ++c)
            EXPECT_TRUE(ImageHoldsCluster(image, c)) << std::hex << "cluster 0x" << c;
    }
    RestoreAndExpectSource(images, target, source);
    if (v.top_file) {
        EXPECT_EQ(MtypeBytes(target, "TOP.BIN"), ReadFileBytes(Path("top.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, ClusterEdgeRoundTrip,
                         ::testing::Values(EdgeVolume{"FAT12 of 4084 clusters", 4112, "-F 12 -s 2", 4084, false},
                                           EdgeVolume{"FAT16 of 4085 clusters", 8208, "-F 16 -s 4", 4085, false},
                                           EdgeVolume{"FAT16 of 4087 clusters", 16384, "-F 16 -s 8", 0, false},
                                           EdgeVolume{"FAT16 of 65524 clusters", 33030, "-F 16 -s 1", 65524, true}),
                         [](const ::testing::TestParamInfo<EdgeVolume>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.what))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// VELMORAK.DAT on a volume drive, its chain damaged in both FAT copies.
class DamagedImageChain : public ClusterImageProgramTest {};

TEST_F(DamagedImageChain, CompareAndRestoreRefuseTheImage) {
    const std::string source = Path("source.img");
    const std::string backup = Path("backup.img");
    MakeFatImage(source, 16384, "-F 16 -s 4");
    FillFragmented(source, 60, 30);
    MakeFatImage(backup, 32768, "-F 16 -s 4");
    const ProgramRun made = Run({"C=" + source, "D=" + backup}, "4CDk");
    ASSERT_NE(made.FindFrame(" All clusters backed up."), nullptr) << made.Transcript();

    // The image's chain, from its root directory entry.
    const std::string good = ReadFileBytes(backup);
    const size_t sectorsPerFat = Load16(good, 22);
    const size_t root = FirstFat(good) + 2 * sectorsPerFat * 512;
    size_t entry = root;
    while (good.compare(entry, 11, "VELMORAKDAT") != 0) {
        entry += 32;
        ASSERT_LT(entry, root + 512 * 32) << "no VELMORAK.DAT";
    }
    std::vector<uint32_t> chain;
    for (uint32_t c = Load16(good, entry + 26); c >= 2 && c < 0xFFF8; c = Fat16Entry(good, c)) chain.push_back(c);
    ASSERT_GE(chain.size(), 4u);
    const uint32_t middle = chain[chain.size() / 2];
    const uint32_t clusters = static_cast<uint32_t>(good.size() / 512 - FirstDataSector(good)) / 4;

    const struct {
        const char* what;
        uint32_t cluster;
        uint32_t link;
    } cases[] = {
        {"loops back to its first cluster", chain.back(), chain.front()},
        {"ends halfway", middle, 0xFFFF},
        {"points past the last cluster", middle, clusters + 2},
        {"runs into a bad cluster mark", middle, 0xFFF7},
        {"runs into a free entry", middle, 0},
    };
    const std::string before = ReadFileBytes(source);
    for (const auto& c : cases) {
        std::string volume = good;
        for (size_t copy = 0; copy < 2; ++copy) {
            const size_t at = FirstFat(volume) + copy * sectorsPerFat * 512 + 2 * c.cluster;
            volume[at] = static_cast<char>(c.link);
            volume[at + 1] = static_cast<char>(c.link >> 8);
        }
        WriteFileBytes(backup, volume);
        const ProgramRun compare = Run({"D=" + backup, "C=" + source}, "5DCk");
        EXPECT_NE(compare.FindFrame("Could not open backup file"), nullptr) << c.what << "\n" << compare.Transcript();
        EXPECT_EQ(compare.FindFrame(" All backed up cluster images matched"), nullptr) << c.what;
        const ProgramRun restore = Run({"D=" + backup, "C=" + source}, "6DCN");
        EXPECT_NE(restore.FindFrame("Could not open backup file"), nullptr) << c.what << "\n" << restore.Transcript();
        EXPECT_EQ(restore.FindFrame(" All backed up cluster images restored"), nullptr) << c.what;
        EXPECT_TRUE(ReadFileBytes(source) == before) << c.what;
    }
}

}  // namespace
}  // namespace velmorak::testing
