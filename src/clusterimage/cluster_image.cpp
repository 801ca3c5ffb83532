// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/cluster_image.h"

#include <algorithm>
#include <limits>

namespace velmorak::clusterimage {

// Derives counts from an image file's length: the sectors to transfer and the whole slots after
// the header, with a sector or cluster size of zero or less giving 0.
int32_t ImageSectorsToTransfer(int64_t fileLength, int32_t bytesPerCluster, int32_t bytesPerSector) {
    if (bytesPerSector <= 0) return 0;
    const int64_t sectors = (fileLength - bytesPerCluster - static_cast<int64_t>(kStoredBitmapBytes)) / bytesPerSector;
    // A file shorter than a cluster plus the bitmap can give a negative count, which stays
    // negative; only values beyond 32 bits are bounded.
    return static_cast<int32_t>(
        std::clamp<int64_t>(sectors, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t ImageWholeSlots(int64_t fileLength, int32_t sectorsPerCluster, int32_t bytesPerCluster) {
    const int64_t slotBytes = fileLength - ImageHeaderBytes(sectorsPerCluster);
    if (slotBytes <= 0 || bytesPerCluster <= 0) return 0;
    return slotBytes / bytesPerCluster;
}

}  // namespace velmorak::clusterimage
