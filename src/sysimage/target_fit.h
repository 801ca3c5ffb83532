// SPDX-License-Identifier: GPL-3.0-or-later
// What the restore makes of a system image on a TARGET drive beyond the pairing of its
// areas: the boot sector and the FAT copies as it writes them (the compare judges the
// target against the same), and the images it refuses because no fitting of them onto
// the target keeps the volume's files.
#pragma once

#include <cstdint>
#include <string>

#include "drives/boot_parameters.h"

namespace velmorak::sysimage {

// The boot sector the restore writes: the image's, with the target's own parameter block.
drives::BootSector RestoredBootSector(const drives::BootSector& image, const drives::BootSector& target);

// Data clusters of the volume a parameter block describes (0 when it leaves none), and the
// width of its FAT entries: 12 bits below 4085 clusters, 16 bits from 4085 on.
int64_t DataClusters(const fat::BootParameters& parameters);
int FatEntryBits(const fat::BootParameters& parameters);

// An image FAT copy of `bytes` bytes as the target receives it: when the two media
// descriptors differ, its first entry takes the target's media byte.
void TakeTargetMediaByte(uint8_t* fat, uint32_t bytes, const fat::BootParameters& image,
                         const fat::BootParameters& target);

// One area of the image as it was read.
struct ImageArea {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

// Empty when the image's FAT copies and root can be restored onto the target without
// loss; otherwise the line that refuses it (" ... type any key to exit" at its end): the
// FAT entries differ in width, a FAT copy marks clusters in use past the target's last
// cluster, or the root holds entries past the target's last root entry.
[[nodiscard]] std::string CheckImageFitsTarget(const fat::BootParameters& image, const fat::BootParameters& target,
                                               const ImageArea* fats, int fatCount, const ImageArea& root);

}  // namespace velmorak::sysimage
