// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of consecutive clusters within one block of a restore, and SaveClusters, which
// writes one run to a drive with a single request.
#pragma once

#include <cstdint>
#include <vector>

#include "drives/drive_letter.h"

namespace velmorak {

// Slots first_slot .. first_slot + length - 1 (1-based) of a block hold clusters
// first_cluster .. first_cluster + length - 1.
struct ClusterRun {
    int32_t first_slot = 0;
    int32_t length = 0;
    int32_t first_cluster = 0;
    bool operator==(const ClusterRun&) const = default;
};

// The runs of one block, given the cluster of each slot in order (0: the bitmap has no
// cluster for that slot; such a slot belongs to no run). The first slot always starts a
// run, so runs never reach across blocks.
std::vector<ClusterRun> FormClusterRuns(const int32_t* slotClusters, int32_t slots);

// Writes `count` clusters from consecutive slots of `buffer`, starting at slot
// `firstSlot`, to consecutive cluster positions from `firstCluster`, in one WriteSectors
// request. error: 0, or the WriteSectors result after "Cluster save error: " and a key.
void SaveClusters(DriveLetter drive, const uint8_t* buffer, int32_t firstSlot, int32_t count, int32_t firstCluster,
                  int16_t& error);

}  // namespace velmorak
