// SPDX-License-Identifier: GPL-3.0-or-later
// The pairing of the areas of a system image (FAT copy 1, FAT copy 2, root directory)
// with the same areas of the TARGET drive, whose size may differ from the source's, and
// the cluster-size check that comes before it. Either side may have one FAT copy or two:
// an image's only copy stands for both of its copies, and a target's FAT copy 2 exists
// only when TargetFatCopies is 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drives/boot_parameters.h"
#include "drives/image_file.h"
#include "drives/volume_session.h"
#include "fat/fat_geometry.h"

namespace velmorak::sysimage {

struct AreaPairing {
    int32_t FatLoadSectors = 0;     // sectors that hold the longer version of a FAT copy
    int32_t RootLoadSectors = 0;    // sectors that hold the longer version of the root
    int64_t ImageFat1Position = 0;  // 1-based file positions
    int64_t ImageFat2Position = 0;
    int64_t ImageRootPosition = 0;
    uint32_t TargetFat1Sector = 0;
    uint32_t TargetFat2Sector = 0;
    uint32_t TargetRootSector = 0;
    uint32_t ImageFatBytes = 0;
    uint32_t ImageRootBytes = 0;
    int32_t TargetFatSectors = 0;
    int32_t TargetRootSectors = 0;
    int32_t TargetFatCopies = 2;  // 1 or 2
};

// Statuses of PairSystemImage besides 0 (paired) and the FileError of the boot sector read.
inline constexpr int16_t kClusterSizesDiffer = 99;  // the refusal lines say why
inline constexpr int16_t kTargetNotPairable = 98;   // the refusal line says why
inline constexpr int16_t kImageDamaged = -2;        // the image's counts do not describe a file like it

// The pairing of an image laid out by `image` with a target laid out by `target`, both in
// sectors of `bytesPerSector`. Each load count covers the whole longer version of its area,
// the root rounded up to whole sectors on both sides.
AreaPairing PairAreas(const fat::BootParameters& image, const fat::BootParameters& target, int32_t bytesPerSector);

// The geometry of a parameter block whose system area these operations can pair: a usable
// FAT volume as fat::DecodeFatGeometry decides, with one or two FAT copies, the two
// that an image and the pairing lay out. No device limit: a drive's volume layer checks
// its own, and an image's file size has its own rule.
std::optional<fat::FatGeometry> PairableGeometry(const fat::BootParameters& parameters);
// Whether PairableGeometry gives a geometry.
bool PairableLayout(const fat::BootParameters& parameters);

// A system image paired with its target, or why not.
struct PairedImage {
    // 0 paired; kClusterSizesDiffer, kTargetNotPairable (with `refusal`); otherwise the
    // image is unreadable (-1 cut short, or the platform's error number `readError`) or
    // damaged (kImageDamaged).
    int16_t status = 0;
    drives::FileError readError = 0;
    std::vector<std::string> refusal;  // the lines that refuse the target, the last one asking for the key
    drives::BootSector imageBoot;
    AreaPairing pairing;
};

// Reads the image boot sector from the open image (positioned at its first byte), checks
// that it describes a system area, checks the cluster sizes against `target`, checks that
// the file holds every area the image's block claims, and pairs the areas. Prints nothing.
[[nodiscard]] PairedImage PairSystemImage(drives::FileHandle handle, const drives::VolumeSession& target);

}  // namespace velmorak::sysimage
