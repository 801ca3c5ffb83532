// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip users rely on: keys 1 and 4 save a volume into a folder drive, keys 3 and
// 6 bring it back onto a freshly formatted volume of the same geometry, which is then clean,
// holds the same tree and every file byte for byte, and keys 2 and 5 find it matching.
// Then one file changed on the target is found by key 5, cluster by cluster.
#include <algorithm>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"
#include "console/number_format.h"

namespace velmorak::testing {
namespace {

class ClusterRoundTrip : public ClusterImageProgramTest, public ::testing::WithParamInterface<VolumeKind> {};

TEST_P(ClusterRoundTrip, RestoredVolumeIsTheSourceAgain) {
    const VolumeKind kind = GetParam();
    const std::string source = Path("source.img");
    const std::string target = Path("target.img");
    const std::string images = Folder("images");
    MakeFatImage(source, kind.kib, kind.options);
    FillFragmented(source, kind.files, kind.most_kib);
    // A file of three clusters, for the changes below.
    const int64_t clusterBytes = int64_t{SectorsPerCluster(ReadFileBytes(source))} * 512;
    const std::string big = Path("big.bin");
    WriteFileBytes(big, PatternBytes(static_cast<size_t>(2 * clusterBytes + 100), 4242));
    McopyInto(source, big, "TOP/MID/BIG.BIN");
    ASSERT_TRUE(FsckClean(source));
    const std::string tree = MdirTree(source);
    ASSERT_GT(std::count(tree.begin(), tree.end(), '\n'), kind.files) << tree;
    MakeFatImage(target, kind.kib, kind.options);

    const ProgramRun backup = Run({"C=" + source, "D=" + images}, "1CD 4CDk");
    EXPECT_NE(backup.FindFrame(" All clusters backed up."), nullptr) << backup.Transcript();
    RestoreAndExpectSource(images, target, source);

    const ProgramRun compare = Run({"D=" + images, "E=" + target}, "2DE 5DEk");
    EXPECT_NE(compare.FindFrame(" All backed up cluster images matched the TARGET drive."), nullptr)
        << compare.Transcript();

    // Two clusters of one file change on the target: key 5 names exactly those two.
    const std::string image = ReadFileBytes(images + "/VELMORAK.DAT");
    std::string volume = ReadFileBytes(target);
    const int sectors = SectorsPerCluster(volume);
    const int firstData = FirstDataSector(volume);
    const std::string file = MtypeBytes(target, "TOP/MID/BIG.BIN");
    ASSERT_EQ(file, ReadFileBytes(big));
    const size_t at = volume.find(file.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ((at / 512 - firstData) % sectors, 0u);
    const int32_t first = static_cast<int32_t>((at / 512 - firstData) / sectors + 2);
    // The second cluster of the file: wherever the FAT chain puts it.
    const size_t second_part = volume.find(file.substr(static_cast<size_t>(clusterBytes), 64));
    ASSERT_NE(second_part, std::string::npos);
    const int32_t second = static_cast<int32_t>((second_part / 512 - firstData) / sectors + 2);
    volume[at + 10] = static_cast<char>(~volume[at + 10]);
    volume[second_part + 5] = static_cast<char>(~volume[second_part + 5]);
    WriteFileBytes(target, volume);

    const ProgramRun changed = Run({"D=" + images, "E=" + target}, "5DEk");
    const Frame* end = changed.FindFrame("mis-compares occured.");
    ASSERT_NE(end, nullptr) << changed.Transcript();
    std::vector<std::string> expected;
    for (const int32_t cluster : {std::min(first, second), std::max(first, second)})
        expected.push_back(" Backed up cluster image: " + console::FieldNumber(SlotOfCluster(image, cluster), 5) +
                           "  does not match absolute cluster: " + console::FieldNumber(cluster, 5));
    std::vector<std::string> listed;
    for (int row = 16; row <= 25; ++row)
        if (!end->Row(row).empty()) listed.push_back(end->Row(row));
    EXPECT_EQ(listed, expected) << end->Text();
    EXPECT_TRUE(end->Contains(" 2 mis-compares occured.")) << end->Text();
}

INSTANTIATE_TEST_SUITE_P(Volumes, ClusterRoundTrip,
                         ::testing::Values(VolumeKind{"FAT12", 4000, "-F 12 -s 2", 240, 6},
                                           VolumeKind{"FAT16 2 KB clusters", 32768, "-F 16 -s 4", 300, 40},
                                           VolumeKind{"FAT16 32 KB clusters", 140000, "-F 16 -s 64", 240, 90},
                                           VolumeKind{"FAT16 64 KB clusters", 280000, "-F 16 -s 128", 120, 150}),
                         VolumeKindName);

}  // namespace
}  // namespace velmorak::testing
