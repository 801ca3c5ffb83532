// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.DAT, the cluster image: the header block (sectors per cluster S, the last used
// cluster, blanks up to S x 512 bytes, the stored bitmap) followed by one slot of
// BytesPerCluster bytes per cluster in use, in ascending cluster order from cluster 2.
// All integers little-endian; nothing follows the last slot.
#pragma once

#include <cstdint>

#include "clusterimage/cluster_bitmap.h"

namespace velmorak::clusterimage {

// Byte offsets in the header block.
inline constexpr int64_t kImageSectorsPerClusterOffset = 0;  // signed 16-bit
inline constexpr int64_t kImageLastUsedClusterOffset = 2;    // signed 32-bit
inline constexpr int64_t kImageFillerOffset = 6;             // blanks up to S x 512
inline constexpr uint8_t kImageFillerByte = 0x20;
// The first region is S x 512 bytes whatever the drive's sector size.
inline constexpr int64_t kImageRegionUnit = 512;

// Offset of the stored bitmap, computed in full width (S = 128 gives 65536).
constexpr int64_t ImageBitmapOffset(int32_t sectorsPerCluster) {
    return static_cast<int64_t>(sectorsPerCluster) * kImageRegionUnit;
}
constexpr int64_t ImageHeaderBytes(int32_t sectorsPerCluster) {
    return ImageBitmapOffset(sectorsPerCluster) + kStoredBitmapBytes;
}

// The sectors a compare or restore counts on: (file length - BytesPerCluster - 8192)
// div BytesPerSector, with the drive's cluster and sector sizes.
int32_t ImageSectorsToTransfer(int64_t fileLength, int32_t bytesPerCluster, int32_t bytesPerSector);

// The whole cluster slots an image file of `fileLength` bytes holds after its header block
// (a part of one at the end is none). A file no longer than its header, or of unknown
// length (-1), holds none.
int64_t ImageWholeSlots(int64_t fileLength, int32_t sectorsPerCluster, int32_t bytesPerCluster);

}  // namespace velmorak::clusterimage
