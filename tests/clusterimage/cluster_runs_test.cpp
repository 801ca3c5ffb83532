// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of consecutive clusters that a restore writes, block by block.
#include <gtest/gtest.h>

#include <vector>

#include "clusterimage/cluster_runs.h"

namespace velmorak {
namespace {

std::vector<clusterimage::ClusterRun> Runs(const std::vector<int32_t>& clusters) {
    return clusterimage::FormClusterRuns(clusters.data(), static_cast<int32_t>(clusters.size()));
}

TEST(FormClusterRuns, OneBlock) {
    EXPECT_EQ(Runs({2, 3, 4, 7, 8, 20}), (std::vector<clusterimage::ClusterRun>{{1, 3, 2}, {4, 2, 7}, {6, 1, 20}}));
}

TEST(FormClusterRuns, TwoBlocksOfThreeSlots) {
    EXPECT_EQ(Runs({2, 3, 4}), (std::vector<clusterimage::ClusterRun>{{1, 3, 2}}));
    EXPECT_EQ(Runs({7, 8, 20}), (std::vector<clusterimage::ClusterRun>{{1, 2, 7}, {3, 1, 20}}));
}

TEST(FormClusterRuns, FirstSlotAlwaysStartsARun) {
    // Cluster 5 follows the 4 that ended the block before; the run starts again anyway.
    EXPECT_EQ(Runs({5, 6}), (std::vector<clusterimage::ClusterRun>{{1, 2, 5}}));
}

TEST(FormClusterRuns, SlotsWithoutAClusterBelongToNoRun) {
    EXPECT_EQ(Runs({9, 10, 0, 0, 0}), (std::vector<clusterimage::ClusterRun>{{1, 2, 9}}));
    EXPECT_EQ(Runs({0, 0}), std::vector<clusterimage::ClusterRun>{});
    EXPECT_EQ(Runs({}), std::vector<clusterimage::ClusterRun>{});
}

TEST(FormClusterRuns, NoClusterFollowsTheOneBeforeIt) {
    EXPECT_EQ(Runs({2, 4, 6}), (std::vector<clusterimage::ClusterRun>{{1, 1, 2}, {2, 1, 4}, {3, 1, 6}}));
}

}  // namespace
}  // namespace velmorak
