// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/cluster_runs.h"

#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "drives/boot_parameters.h"
#include "console/console.h"
#include "console/number_format.h"

namespace velmorak {

std::vector<ClusterRun> FormClusterRuns(const int32_t* slotClusters, int32_t slots) {
    std::vector<ClusterRun> runs;
    int32_t previous = -1;
    ClusterRun run;
    for (int32_t slot = 1; slot <= slots; ++slot) {
        const int32_t cluster = slotClusters[slot - 1];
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

int32_t LoadClusterSlots(DriveLetter drive, uint8_t* destination, int32_t room, int32_t* slotClusters,
                         const ClusterLoadFailed& failed, bool& ended) {
    ended = false;
    const int32_t bytesPerCluster = gVolumeLayout.BytesPerCluster;
    const std::string driveName(1, drive);
    int32_t filled = 0;
    while (filled < room) {
        int32_t count = 0;
        const int32_t first = NextUsedRun(room - filled, count);
        if (first == 0) {
            ended = true;
            break;
        }
        uint8_t* runStart = destination + static_cast<int64_t>(filled) * bytesPerCluster;
        if (slotClusters != nullptr)
            for (int32_t k = 0; k < count; ++k) slotClusters[filled + k] = first + k;
        const bool whole = ReadSectors(driveName, runStart, ClusterFirstSector(first),
                                       count * gVolumeLayout.SectorsPerCluster) == 0;
        if (whole) {
            filled += count;
            continue;
        }
        for (int32_t k = 0; k < count; ++k) {
            int16_t error = 0;
            LoadCluster(drive, runStart + static_cast<int64_t>(k) * bytesPerCluster, first + k, error);
            ++filled;
            if (error != 0 && !failed(filled - 1)) return filled;
        }
    }
    return filled;
}

void SaveClusters(DriveLetter drive, const uint8_t* buffer, int32_t firstSlot, int32_t count, int32_t firstCluster,
                  int16_t& error) {
    const int32_t sectorsPerCluster = gVolumeLayout.SectorsPerCluster;
    const uint8_t* source = buffer + static_cast<int64_t>(firstSlot - 1) * gVolumeLayout.BytesPerCluster;
    error = WriteSectors(std::string(1, drive), source, ClusterFirstSector(firstCluster), count * sectorsPerCluster);
    if (error != 0) {
        platform::Screen().Print("Cluster save error: " + ListNumber(error));
        platform::Screen().LineEnd();
        platform::WaitKey();
    }
}

}  // namespace velmorak
