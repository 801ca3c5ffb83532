// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a VELMORAK.DAT belongs with a VELMORAK.SYS: the cluster image's header block
// records which clusters it holds (its bitmap and last used cluster, taken from the FAT
// when it was written), and the system image holds that FAT. A pair of one backup agrees
// in every bit; a cluster image beside the system image of another backup or another
// volume does not, and restoring it would put its slots into the wrong clusters.
#pragma once

#include <cstdint>
#include <span>

namespace velmorak::clusterimage {

enum class PairMatch {
    Matches,
    SystemImageUnusable,    // no FAT12/FAT16 boot sector, or the image ends before its first FAT does
    ClusterHeaderUnusable,  // the header is cut short, or its sectors per cluster are no power of 2 to 128
    ClusterSizeDiffers,     // the header's sectors per cluster are not the boot sector's
    BitmapDiffers,          // some cluster is in use by one and not by the other
    LastUsedDiffers,        // the bitmaps agree, the last used clusters do not
};

struct PairCheck {
    PairMatch match = PairMatch::Matches;
    int32_t first_difference = 0;   // BitmapDiffers: the lowest entry whose bit differs
    int32_t differing_entries = 0;  // BitmapDiffers: how many do
};

// Compares the bitmap and last used cluster in `cluster_header` (the start of a
// VELMORAK.DAT, at least its header block) with the clusters the first FAT copy in
// `system_image` (a whole VELMORAK.SYS) marks as used, decoded as the backup decodes a
// drive's FAT. Pure: nothing is read but the two spans, and no byte of them is trusted.
PairCheck CheckPairBitmap(std::span<const uint8_t> system_image, std::span<const uint8_t> cluster_header);

}  // namespace velmorak::clusterimage
