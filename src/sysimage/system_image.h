// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SYS, the system image: the raw concatenation of a volume's logical sectors 0 to
// FirstDataSector - 1 (boot sector, the other reserved sectors, the FAT copies, the root
// directory), with no header of its own. The boot sector at its start is the only
// description of its layout; it holds one or two FAT copies, as its volume did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drives/image_names.h"

namespace velmorak::sysimage {

// Where the areas of a system image lie, from the parameter block at its start. Byte
// offsets count from 0 and are kept in 64 bits, whatever the counts are.
struct SystemImageLayout {
    int64_t Fat1Offset = 0;  // R x B
    int64_t Fat2Offset = 0;  // (R + F) x B with two FAT copies; the only copy's offset with one
    int64_t RootOffset = 0;  // (R + N x F) x B
    int64_t FatBytes = 0;    // F x B
    int64_t RootBytes = 0;   // E x 32
    int64_t EndOffset = 0;   // the first byte after the root directory
};

SystemImageLayout ImageLayout(int64_t reservedSectors, int64_t fatCopies, int64_t sectorsPerFat, int64_t rootDirEntries,
                              int64_t bytesPerSector);

}  // namespace velmorak::sysimage
