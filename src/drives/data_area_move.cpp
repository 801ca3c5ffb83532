// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/data_area_move.h"

#include <algorithm>

#include "drives/boot_parameters.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "fat/fat_geometry.h"

namespace velmorak::drives {

std::string DataAreaMoveLine(int64_t backed_up, int64_t target) {
    if (backed_up == target) return {};
    // Subtracts the smaller from the larger, so the direction is lost: 63 to 2048 and 2048 to 63
    // both give 1985.
    const int64_t distance = target > backed_up ? target - backed_up : backed_up - target;
    return " Data area moves by " + std::to_string(distance) + (distance == 1 ? " sector" : " sectors") +
           ": boot loaders that record sector numbers fail.";
}

std::optional<int64_t> BackedUpFirstDataSector(DriveLetter backup) {
    FileHandle handle = 0;
    FileError error = 0;
    FileOpen(SystemImageName(backup), 0, 0, handle, error);
    if (error != 0) return std::nullopt;
    ImageFile image;
    // The image object takes the handle over before the first of the early returns below.
    image.Adopt(handle);
    int64_t length = -1;
    FileSize(handle, length);
    // A length still at its initial -1 is also caught here, before it is cast to unsigned.
    if (length < fat::kMinSectorBytes) return std::nullopt;
    BootSector boot;
    // Never more than the boot buffer holds; an image shorter than the largest sector is read only
    // to its length.
    const auto head = static_cast<uint32_t>(std::min<int64_t>(length, fat::kMaxSectorBytes));
    FileSeek(handle, 1);
    const BlockTransfer read = ReadFileBlock(handle, boot.bytes.data(), head);
    // A short read is a failure too, because the decoder is told that head bytes are valid.
    if (read.error != 0 || read.done != head) return std::nullopt;
    const auto geometry = fat::DecodeFatGeometry(boot.bytes.data(), head, static_cast<uint64_t>(length));
    if (!geometry) return std::nullopt;
    return geometry->first_data_sector;
}

}  // namespace velmorak::drives
