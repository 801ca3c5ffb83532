// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's drive-information answer as the figures the dialogue and the boot
// parameters use.
#include "drives/drive_queries.h"

#include <gtest/gtest.h>

namespace velmorak {
namespace {

// Checks two conversions on literal numbers, with no drive mapped. Each case pairs a status and
// the platform's raw figures with whether they count as an answer; the parameterized test hands
// both to DiskInfoFromQuery and expects either the same four figures or the fixed failure values.
// The last test gives probe answers to ReadinessFromProbe and expects a class from 0 to 3.
struct QueryCase {
    const char* name;
    int status;
    host::DiskFreeSpace space;  // sectors per cluster, free, bytes per sector, total
    bool answered;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure, not
// the bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class DiskInfoFromQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(DiskInfoFromQueryTest, KeepsTheFiguresOrGivesTheFailureValues) {
    const QueryCase& c = GetParam();
    const drives::DiskInfo info = drives::DiskInfoFromQuery(c.status, c.space);
    if (c.answered) {
        EXPECT_EQ(info.SectorsPerCluster, static_cast<int32_t>(c.space.sectors_per_cluster));
        EXPECT_EQ(info.FreeClusters, static_cast<int32_t>(c.space.free_clusters));
        EXPECT_EQ(info.BytesPerSector, static_cast<int32_t>(c.space.bytes_per_sector));
        EXPECT_EQ(info.TotalClusters, static_cast<int32_t>(c.space.total_clusters));
    } else {
        // The two counts read 65535 (only their low 16 bits set), not -1.
        EXPECT_EQ(info.SectorsPerCluster, -1);
        EXPECT_EQ(info.BytesPerSector, -1);
        EXPECT_EQ(info.FreeClusters, 65535);
        EXPECT_EQ(info.TotalClusters, 65535);
    }
}

// Two accepted rows reach for the edges: 128 sectors of 512 bytes make a cluster of 65536 bytes,
// and 33554431 clusters of 64 sectors make 2147483584 sectors, which still fits a signed 32-bit
// number. A nonzero status refuses even the good floppy figures. A total of 0x80000000 is one more
// than int32_t can hold.
INSTANTIATE_TEST_SUITE_P(Cases, DiskInfoFromQueryTest,
                         ::testing::Values(QueryCase{"Floppy", 0, {1, 2800, 512, 2847}, true},
                                           QueryCase{"Clusters64K", 0, {128, 10, 512, 65524}, true},
                                           QueryCase{"LargeFolderDrive", 0, {64, 33554431, 512, 33554431}, true},
                                           QueryCase{"QueryFailed", 5, {1, 2800, 512, 2847}, false},
                                           QueryCase{"InvalidDriveAnswer", 0, {0xFFFF, 0, 512, 0}, false},
                                           QueryCase{"NoSectorsInACluster", 0, {0, 10, 512, 100}, false},
                                           QueryCase{"SectorsAbove4096", 0, {1, 10, 8192, 100}, false},
                                           QueryCase{"SectorsNotPowerOfTwo", 0, {1, 10, 1000, 100}, false},
                                           QueryCase{"SectorsBelow128", 0, {1, 10, 64, 100}, false},
                                           QueryCase{"CountBeyond32BitsSigned", 0, {1, 10, 512, 0x80000000u}, false},
                                           QueryCase{"MoreFreeThanTotal", 0, {1, 101, 512, 100}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadinessFromProbe, KeepsTheFourClassesAndTakesAnythingElseForABadDisk) {
    for (int answer : {0, 1, 2, 3}) EXPECT_EQ(drives::ReadinessFromProbe(answer), answer);
    // -1 and 4 lie just outside the range on either side.
    for (int answer : {-1, 4, 99}) EXPECT_EQ(drives::ReadinessFromProbe(answer), 1) << answer;
}

}  // namespace
}  // namespace velmorak
