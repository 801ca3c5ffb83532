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
