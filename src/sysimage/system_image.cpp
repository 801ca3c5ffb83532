// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/system_image.h"

namespace velmorak::sysimage {

// Builds each offset on the one before, without checking the inputs. One reserved sector, two FATs
// of 9 sectors, 224 entries and 512-byte sectors give FATs at 512 and 5120, root at 9728, end at
// 16896.
SystemImageLayout ImageLayout(int64_t reservedSectors, int64_t fatCopies, int64_t sectorsPerFat, int64_t rootDirEntries,
                              int64_t bytesPerSector) {
    SystemImageLayout layout;
    layout.FatBytes = sectorsPerFat * bytesPerSector;
    layout.RootBytes = rootDirEntries * 32;
    layout.Fat1Offset = reservedSectors * bytesPerSector;
    layout.Fat2Offset = fatCopies > 1 ? layout.Fat1Offset + layout.FatBytes : layout.Fat1Offset;
    layout.RootOffset = layout.Fat1Offset + fatCopies * layout.FatBytes;
    layout.EndOffset = layout.RootOffset + layout.RootBytes;
    return layout;
}

}  // namespace velmorak::sysimage
