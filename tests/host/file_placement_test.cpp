// SPDX-License-Identifier: GPL-3.0-or-later
// Where a root file of one drive lies on the volume of another drive: the same volume only
// through the same file or device from the same offset, and then the file's clusters.
#include <filesystem>
#include <string>
#include <vector>

#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

// Maps two drive letters over different pairs of media and asks on which clusters of one drive's
// volume a root file lies. SetUp builds a FAT16 image whose file is in pieces, since a single run
// would not show whether the whole chain is followed. ClusterBytes reads the answered clusters
// straight from the image, so the numbers are checked against the file's own bytes.
class FilePlacementTest : public MappedDrives {
protected:
    void SetUp() override {
        volume_ = scratch_ / "volume.img";
        MakeFatImage(volume_, 8192, "-F 16 -s 2");
        // A fragmented file: it fills the hole a deleted file left, then goes on past the next.
        const std::string folder = scratch_ / "files";
        std::filesystem::create_directories(folder);
        // With clusters of 2 * 512 = 1024 bytes the files take 5, 3 and 4 clusters. VELMORAK.DAT
        // needs 9, so the 3 that B.BIN leaves cannot hold it; B.BIN must be deleted before that
        // copy.
        WriteFileBytes(folder + "/A.BIN", PatternBytes(5000, 1));
        WriteFileBytes(folder + "/B.BIN", PatternBytes(3000, 2));
        WriteFileBytes(folder + "/C.BIN", PatternBytes(4000, 3));
        contents_ = PatternBytes(9000, 4);
        WriteFileBytes(folder + "/VELMORAK.DAT", contents_);
        McopyInto(volume_, folder + "/A.BIN", "A.BIN");
        McopyInto(volume_, folder + "/B.BIN", "B.BIN");
        McopyInto(volume_, folder + "/C.BIN", "C.BIN");
        ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(volume_) + " ::B.BIN"), 0);
        McopyInto(volume_, folder + "/VELMORAK.DAT", "VELMORAK.DAT");
    }

    // The bytes of the clusters of `volume`, one after the other.
    static std::string ClusterBytes(const std::string& volume, const std::vector<uint32_t>& clusters) {
        // Goes through uint8_t because a plain char may be signed, and a byte above 127 would then
        // spoil the sum.
        auto u16 = [&](int at) {
            return static_cast<uint8_t>(volume[at]) | (static_cast<uint8_t>(volume[at + 1]) << 8);
        };
        const size_t sector = u16(11);
        const size_t cluster = sector * static_cast<uint8_t>(volume[13]);
        // Reserved sectors, then the FATs, then 32 bytes for each root entry. Data clusters count
        // from 2, so cluster 7 lies 5 clusters in, and a number below 2 would wrap around.
        const size_t data = (u16(14) + static_cast<uint8_t>(volume[16]) * u16(22)) * sector + u16(17) * 32;
        std::string bytes;
        for (const uint32_t c : clusters) bytes += volume.substr(data + (c - 2) * cluster, cluster);
        return bytes;
    }

    std::string volume_;
    std::string contents_;
};

TEST_F(FilePlacementTest, TheFileClustersThroughEveryLetterOfItsVolume) {
    const std::string link = scratch_ / "link.img";
    // A second name for the same inode, so only the file's identity, not its path, can show that
    // both letters share a volume.
    std::filesystem::create_hard_link(volume_, link);
    for (const std::vector<std::string>& drives :
         {std::vector<std::string>{"C=" + volume_, "D=" + volume_}, {"C=" + volume_, "D=" + link}}) {
        Map(drives);
        // Drives count from 1 here: 3 is C:, the file's own drive, and 4 is D:.
        for (const int drive : {3, 4}) {
            bool same = false;
            std::vector<uint32_t> clusters;
            ASSERT_EQ(host::QueryFileClustersOn("C:\\VELMORAK.DAT", drive, same, clusters), 0) << drives[1];
            EXPECT_TRUE(same) << drives[1] << " " << drive;
            ASSERT_EQ(clusters.size(), 9u) << drives[1];
            // Nine clusters are 9216 bytes; the last 216 lie past the file's end and are left out.
            EXPECT_EQ(ClusterBytes(ReadFileBytes(volume_), clusters).substr(0, contents_.size()), contents_);
        }
        bool same = true;
        std::vector<uint32_t> clusters;
        EXPECT_EQ(host::QueryFileClustersOn("D:\\ABSENT.DAT", 3, same, clusters), 2);
    }
}

TEST_F(FilePlacementTest, OtherVolumesAndFoldersAreElsewhere) {
    const std::string copy = scratch_ / "copy.img";
    std::filesystem::copy_file(volume_, copy);
    const std::string folder = scratch_ / "folder";
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder + "/VELMORAK.DAT", contents_);
    const std::string disk = scratch_ / "disk.img";
    MakeTwoPartitionDisk(disk);
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(disk + "@@1M") + " " +
                         Quote(folder + "/VELMORAK.DAT") + " ::VELMORAK.DAT"),
              0);
    const struct {
        const char* what;
        std::vector<std::string> drives;
        bool same;
    } cases[] = {
        {"a copy of the volume", {"C=" + volume_, "D=" + copy}, false},
        {"a folder drive", {"C=" + folder, "D=" + volume_}, false},
        {"onto a folder drive", {"C=" + volume_, "D=" + folder}, false},
        {"another partition of one disk", {"C=" + disk + "@1", "D=" + disk + "@2"}, false},
        {"the same partition of one disk", {"C=" + disk + "@1", "D=" + disk + "@1"}, true},
    };
    for (const auto& c : cases) {
        Map(c.drives);
        // Starts as the opposite of what is expected, so the call has to set it. A file that lies
        // elsewhere still gives 0, with same false and no clusters.
        bool same = !c.same;
        std::vector<uint32_t> clusters;
        EXPECT_EQ(host::QueryFileClustersOn("C:\\VELMORAK.DAT", 4, same, clusters), 0) << c.what;
        EXPECT_EQ(same, c.same) << c.what;
        EXPECT_EQ(clusters.empty(), !c.same) << c.what;
    }
}

}  // namespace
}  // namespace velmorak::testing
