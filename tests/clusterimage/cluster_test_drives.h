// SPDX-License-Identifier: GPL-3.0-or-later
// What the in-process tests of the cluster operations share: drives mapped to real volume
// images and folders of a scratch folder, and cluster images built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace velmorak::testing {

// Maps drives for one test and takes the map and the memory budget back to where they
// were.
class ClusterDrives : public ::testing::Test {
protected:
    ClusterDrives();
    ~ClusterDrives() override;

    // LETTER=PATH arguments, as on the command line.
    void Map(const std::vector<std::string>& arguments);
    std::string Path(const std::string& name) const { return dir_ / name; }

    ScratchDir dir_;
};

// VELMORAK.DAT as the backup writes it: S, the last used cluster, blanks, the bitmap of
// `clusters`, then `slots` slots of `clusterBytes` bytes, slot k filled with SlotBytes(k).
std::string ClusterImageBytes(int16_t sectorsPerCluster, int32_t lastUsed, const std::set<int32_t>& clusters, int slots,
                              int clusterBytes);
std::string SlotBytes(int slot, int clusterBytes);

// Offset of cluster c on a volume whose data area starts at `firstDataSector`.
uint64_t ClusterOffset(int32_t cluster, int sectorsPerCluster, int firstDataSector, int bytesPerSector = 512);

// The first data sector of a FAT volume image, from its boot sector.
int FirstDataSectorOf(const std::string& image);

}  // namespace velmorak::testing
