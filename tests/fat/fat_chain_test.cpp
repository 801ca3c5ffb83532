// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT driver's chains at the top of the largest FAT16 volume, where cluster numbers
// 0xFFF0 to 0xFFF5 are links like any other.
#include <string>

#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

class TopClusters : public MappedDrives {};

TEST_F(TopClusters, FilesRunThroughClustersFFF0ToFFF5) {
    // 65,524 clusters of 512 bytes: the last one is 0xFFF5. A filler leaves the last 14
    // free, and the driver's file takes them.
    const std::string image = scratch_ / "big.img";
    MakeFatImage(image, 33030, "-F 16 -s 1");
    SetClusterCount(image, 65524);
    constexpr uint32_t kClusters = 65524;
    constexpr uint32_t kTail = 14;
    WriteFileBytes(scratch_ / "filler.bin", std::string(static_cast<size_t>(kClusters - kTail) * 512, 'f'));
    McopyInto(image, scratch_ / "filler.bin", "FILLER.BIN");
    Map({"C=" + image});
    ASSERT_EQ(Free('C').free_clusters, kTail);

    const std::string bytes = PatternBytes(kTail * 512 - 7, 21);
    ASSERT_EQ(WriteFile("C:\\TOP.BIN", bytes), 0);
    EXPECT_EQ(Free('C').free_clusters, 0u);
    std::string report;
    EXPECT_TRUE(FsckClean(image, &report)) << report;
    EXPECT_EQ(MtypeBytes(image, "TOP.BIN"), bytes);
    std::string back;
    EXPECT_EQ(ReadFile("C:\\TOP.BIN", back), 0);
    EXPECT_EQ(back, bytes);

    // Freed and taken again: the chain through the top is given back whole.
    EXPECT_EQ(host::HostDelete("C:\\TOP.BIN"), 0);
    EXPECT_EQ(Free('C').free_clusters, kTail);
    ASSERT_EQ(WriteFile("C:\\AGAIN.BIN", bytes), 0);
    EXPECT_TRUE(FsckClean(image, &report)) << report;
    EXPECT_EQ(MtypeBytes(image, "AGAIN.BIN"), bytes);
}

}  // namespace
}  // namespace velmorak::testing
