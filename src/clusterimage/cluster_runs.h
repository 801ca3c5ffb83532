// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of consecutive clusters within one block: LoadClusterSlots, which reads the next
// clusters of the walk into a block's slots with one request per run, and for a restore
// FormClusterRuns and SaveClusters, which writes one run to a drive with a single request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "drives/image_file.h"
#include "drives/read_around.h"
#include "drives/volume_session.h"
#include "imagesums/digest_feed.h"

namespace velmorak::clusterimage {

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
// `firstSlot`, to consecutive cluster positions from `firstCluster` of the session's
// drive, in one WriteSectors request: 0, or the WriteSectors result.
[[nodiscard]] int16_t SaveClusters(const drives::VolumeSession& volume, const ClusterPlacement& placement,
                                   const uint8_t* buffer, int32_t firstSlot, int32_t count, int32_t firstCluster);
// "Cluster save error: " and the failed WriteSectors result.
std::string ClusterSaveErrorLine(int16_t status);

// Called for a slot (0-based) whose cluster could not be read, with the ReadSectors
// result; false stops the filling after that slot.
using ClusterLoadFailed = std::function<bool(int32_t slot, int16_t status)>;

// Fills up to `room` consecutive slots from `destination` with the next clusters of the
// walk, one ReadSectors request per run of consecutive used clusters. A run whose request
// fails is read again one cluster at a time with LoadCluster, so that each cluster that
// cannot be read is handed to `failed`, and keeps its slot, as if every cluster had been
// read on its own. slotClusters (room entries, or null) receives the cluster of each
// filled slot. Gives back the slots filled; `ended` tells whether the walk came to its end
// on the way. Prints nothing.
[[nodiscard]] int32_t LoadClusterSlots(const drives::VolumeSession& volume, ClusterWalk& walk, uint8_t* destination,
                                       int32_t room, int32_t* slotClusters, const ClusterLoadFailed& failed,
                                       bool& ended);

// Called for a slot (0-based) whose cluster kept sectors that could not be read, with the
// status of the last read that failed.
using ClusterDamaged = std::function<void(int32_t slot, int16_t status)>;

// What a backup's fill read around the damage: the source sectors that stayed unreadable
// (zeros in their slots), and their count so far for the progress.
struct DamageSeen {
    drives::SectorSpans unreadable;
    std::function<void(uint64_t sectors)> counted;  // called when the count grows
};

// As LoadClusterSlots for a backup: a run whose request fails is read around its damage
// (drives/read_around.h) with the retries of `policy`, so that only the sectors that stay
// unreadable are zeros; `damaged` hears once of each cluster that kept some, and `seen`
// gathers them. Every slot of a run is filled.
[[nodiscard]] int32_t LoadClusterSlotsAround(const drives::VolumeSession& volume, ClusterWalk& walk,
                                             uint8_t* destination, int32_t room, const drives::RetryPolicy& policy,
                                             const ClusterDamaged& damaged, DamageSeen& seen, bool& ended);

// The same for a backup into `image` at its position, with the kernel copying each run
// from the drive into the file (the bytes never pass through the program). Gives back the
// slots copied. When a run cannot be copied so, or its copy fails, the walk and the
// image's position go back to where they were and -1 is given back: the caller loads the
// slots instead, and so meets and reports any cluster that cannot be read. `copying`
// turns false when the platform cannot copy between the two at all. `copied`, when given,
// receives the volume's bytes that the block's copies took, in order (only on success).
[[nodiscard]] int32_t CopyClusterSlots(const drives::VolumeSession& volume, ClusterWalk& walk, drives::FileHandle image,
                                       int32_t room, bool& ended, bool& copying,
                                       std::vector<imagesums::CopiedBytes>* copied = nullptr);

}  // namespace velmorak::clusterimage
