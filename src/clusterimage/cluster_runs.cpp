// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/cluster_runs.h"

#include <string>
#include <utility>

#include "clusterimage/cluster_bitmap.h"
#include "drives/boot_parameters.h"
#include "drives/session_read_around.h"
#include "console/number_format.h"

namespace velmorak::clusterimage {

// Moves runs of neighbouring clusters between a drive and memory or an image file, so that one
// request can cover many clusters. The two loads and the copy draw their runs from the walk
// through TakeRuns and differ in how they meet a failed run: reading it cluster by cluster,
// reading around the damage, or undoing the whole block. The walk carries its position from call
// to call, so the next block goes on where the last one stopped. For writing, FormClusterRuns
// rebuilds the runs from a block's slot list and SaveClusters writes one of them.
std::vector<ClusterRun> FormClusterRuns(const int32_t* slotClusters, int32_t slots) {
    std::vector<ClusterRun> runs;
    int32_t previous = -1;
    ClusterRun run;
    for (int32_t slot = 1; slot <= slots; ++slot) {
        const int32_t cluster = slotClusters[slot - 1];
        // A gap or a 0 closes the open run. Clusters 5, 6, 0, 9 give {1, 2, 5} and {4, 1, 9}: the
        // 0 opens a run at slot 3 whose length stays 0, so it is never stored.
        if (cluster != previous + 1 || cluster == 0) {
            if (run.length > 0) runs.push_back(run);
            run = ClusterRun{slot, 0, cluster};
        }
        previous = cluster;
        if (cluster == 0) continue;
        ++run.length;
    }
    if (run.length > 0) runs.push_back(run);
    return runs;
}

namespace {

// Takes the runs of the walk that fill up to `room` slots, handing each to
// take(filled, first, count, more), which gives back the slots it filled and may turn
// `more` false to stop (a negative answer gives -1 back). `ended`: the walk came to its end.
template <typename Take>
int32_t TakeRuns(ClusterWalk& walk, int32_t room, bool& ended, Take take) {
    // Stays false when the room fills exactly with the last cluster; the end then shows only in
    // the next call, which fills 0 slots.
    ended = false;
    int32_t filled = 0;
    while (filled < room) {
        int32_t count = 0;
        const int32_t first = walk.NextRun(room - filled, count);
        if (first == 0) {
            ended = true;
            break;
        }
        bool more = true;
        const int32_t taken = take(filled, first, count, more);
        // The slots of earlier runs are not reported either, and the walk has already moved past
        // them, so a callback that answers -1 needs a caller that puts the walk back.
        if (taken < 0) return -1;
        filled += taken;
        if (!more) break;
    }
    return filled;
}

}  // namespace

int32_t LoadClusterSlots(const drives::VolumeSession& volume, ClusterWalk& walk, uint8_t* destination, int32_t room,
                         int32_t* slotClusters, const ClusterLoadFailed& failed, bool& ended) {
    const ClusterPlacement& placement = walk.placement;
    const int32_t bytesPerCluster = placement.BytesPerCluster();
    return TakeRuns(walk, room, ended, [&](int32_t filled, int32_t first, int32_t count, bool& more) {
        uint8_t* runStart = destination + static_cast<int64_t>(filled) * bytesPerCluster;
        // Written before the read, so a run stopped early leaves entries beyond the returned
        // count; the caller must go by the count.
        if (slotClusters != nullptr)
            for (int32_t k = 0; k < count; ++k) slotClusters[filled + k] = first + k;
        if (drives::ReadSectors(volume, runStart, placement.FirstSector(first), count * placement.sectorsPerCluster) ==
            0)
            return count;
        for (int32_t k = 0; k < count; ++k) {
            const int16_t error = LoadCluster(volume, placement, runStart + static_cast<int64_t>(k) * bytesPerCluster,
                                              first + k);
            if (error != 0 && !failed(filled + k, error)) {
                more = false;
                // The refused slot still counts: stopping at the third cluster of a run gives k =
                // 2 and 3 slots, though the walk has taken the whole run.
                return k + 1;
            }
        }
        return count;
    });
}

int32_t LoadClusterSlotsAround(const drives::VolumeSession& volume, ClusterWalk& walk, uint8_t* destination,
                               int32_t room, const drives::RetryPolicy& policy, const ClusterDamaged& damaged,
                               DamageSeen& seen, bool& ended) {
    const ClusterPlacement& placement = walk.placement;
    const int32_t bytesPerCluster = placement.BytesPerCluster();
    const auto spc = static_cast<uint32_t>(placement.sectorsPerCluster);
    return TakeRuns(walk, room, ended, [&](int32_t filled, int32_t first, int32_t count, bool&) {
        uint8_t* runStart = destination + static_cast<int64_t>(filled) * bytesPerCluster;
        const uint32_t firstSector = placement.FirstSector(first);
        // The progress counts start afresh with each run, so the sectors lost in earlier runs are
        // added to keep one total.
        const uint64_t before = drives::SectorsIn(seen.unreadable);
        const drives::ReadAroundProgress progress = [&](const drives::ReadAroundCounts& counts) {
            if (counts.SectorsUnreadable > 0 && seen.counted) seen.counted(before + counts.SectorsUnreadable);
        };
        const drives::SessionReadAround around = drives::ReadAroundOnDrive(
            volume, firstSector, static_cast<uint32_t>(count) * spc, spc,
            {runStart, static_cast<size_t>(count) * static_cast<size_t>(bytesPerCluster)}, policy, progress);
        for (const drives::SectorSpan& span : around.read.Unreadable) drives::AddSectorSpan(seen.unreadable, span);
        if (!around.read.Unreadable.empty()) {
            // Finds which clusters the damage touches: with 4 sectors per cluster and a run from
            // sector 100, a bad sector 105 marks only k = 1, sectors 104 to 107. Each marked
            // cluster gets the run's last failure status, not one of its own.
            for (int32_t k = 0; k < count; ++k) {
                if (!drives::ClipSectorSpans(around.read.Unreadable, placement.FirstSector(first + k), spc).empty())
                    damaged(filled + k, around.lastFailure);
            }
        }
        return count;
    });
}

int32_t CopyClusterSlots(const drives::VolumeSession& volume, ClusterWalk& walk, drives::FileHandle image, int32_t room,
                         bool& ended, bool& copying, std::vector<imagesums::CopiedBytes>* copied) {
    const ClusterPlacement& placement = walk.placement;
    const std::string driveName = volume.drive.Name();
    // Both positions are taken before the first run, since a later run may fail after earlier ones
    // have moved them.
    const int32_t cursor = walk.cursor;
    const int64_t position = drives::FilePosition(image);
    std::vector<imagesums::CopiedBytes> pieces;
    const int32_t filled = TakeRuns(walk, room, ended, [&](int32_t, int32_t first, int32_t count, bool&) {
        const uint32_t firstSector = placement.FirstSector(first);
        const int32_t sectors = count * placement.sectorsPerCluster;
        const int16_t answer = drives::CopySectorsToImage(driveName, firstSector, sectors, image);
        // Only this answer tells the caller to give up copying altogether; any other error fails
        // just this block.
        if (answer == drives::kCopyRefused) copying = false;
        if (answer != 0) return -1;
        const auto sectorBytes = static_cast<uint64_t>(placement.bytesPerSector);
        // Byte offset and length on the volume, widened to 64 bits before multiplying: sector 100
        // and 8 sectors of 512 bytes give 51200 and 4096.
        pieces.push_back({uint64_t{firstSector} * sectorBytes, static_cast<uint64_t>(sectors) * sectorBytes});
        return count;
    });
    // The block is copied whole or not at all: runs that succeeded before the failure are undone
    // too, and `copied` is left untouched.
    if (filled < 0) {
        walk.cursor = cursor;
        drives::FileSeek(image, position);
        ended = false;
    } else if (copied != nullptr) {
        *copied = std::move(pieces);
    }
    return filled;
}

int16_t SaveClusters(const drives::VolumeSession& volume, const ClusterPlacement& placement, const uint8_t* buffer,
                     int32_t firstSlot, int32_t count, int32_t firstCluster) {
    // Slots count from 1 here, as in ClusterRun, unlike the 0-based slots of the loads: slot 3
    // with 4096-byte clusters starts at byte 8192.
    const uint8_t* source = buffer + static_cast<int64_t>(firstSlot - 1) * placement.BytesPerCluster();
    return drives::WriteSectors(volume, source, placement.FirstSector(firstCluster),
                                count * placement.sectorsPerCluster);
}

std::string ClusterSaveErrorLine(int16_t status) { return "Cluster save error: " + console::ListNumber(status); }

}  // namespace velmorak::clusterimage
