// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/area_pairing.h"

#include <algorithm>

#include "console/number_format.h"
#include "sysimage/system_image.h"
#include "ui/closing_lines.h"

namespace velmorak::sysimage {

namespace {

std::string SizeLine(int64_t size, const char* what) { return " " + console::ListNumber(size) + what; }

void RefuseSizes(PairedImage& paired, int64_t imageSize, const char* imageWhat, int64_t targetSize,
                 const char* targetWhat) {
    paired.status = kClusterSizesDiffer;
    paired.refusal = {SizeLine(imageSize, imageWhat), SizeLine(targetSize, targetWhat),
                      std::string(ui::kRestoreRefusedLine)};
}

// The target's own layout is outside what the pairing lays out (two FAT copies, a root
// directory): nothing may be compared with it or written to it.
void RefuseTarget(PairedImage& paired) {
    paired.status = kTargetNotPairable;
    paired.refusal = {" TARGET drive layout cannot take a system image ... type any key to exit"};
}

}  // namespace

AreaPairing PairAreas(const fat::BootParameters& image, const fat::BootParameters& target, int32_t bytesPerSector) {
    const int64_t b = bytesPerSector;
    const SystemImageLayout layout = ImageLayout(image.ReservedSectors, image.NumberOfFATs, image.SectorsPerFAT,
                                                 image.RootDirEntries, b);
    AreaPairing pairing;
    pairing.ImageFat1Position = layout.Fat1Offset + 1;
    pairing.ImageFat2Position = layout.Fat2Offset + 1;
    pairing.ImageRootPosition = layout.RootOffset + 1;
    pairing.ImageFatBytes = static_cast<uint32_t>(layout.FatBytes);
    pairing.ImageRootBytes = static_cast<uint32_t>(layout.RootBytes);

    pairing.TargetFat1Sector = target.ReservedSectors;
    pairing.TargetFat2Sector = static_cast<uint32_t>(target.ReservedSectors) + target.SectorsPerFAT;
    pairing.TargetFatCopies = target.NumberOfFATs > 1 ? 2 : 1;
    pairing.TargetRootSector = static_cast<uint32_t>(target.ReservedSectors) +
                               static_cast<uint32_t>(pairing.TargetFatCopies) * target.SectorsPerFAT;
    pairing.TargetFatSectors = target.SectorsPerFAT;
    const auto sectorBytes = static_cast<uint32_t>(bytesPerSector);
    pairing.TargetRootSectors = static_cast<int32_t>(fat::RootDirectorySectors(target.RootDirEntries, sectorBytes));

    pairing.FatLoadSectors = std::max<int32_t>(image.SectorsPerFAT, target.SectorsPerFAT);
    pairing.RootLoadSectors = std::max(static_cast<int32_t>(
                                           fat::RootDirectorySectors(image.RootDirEntries, sectorBytes)),
                                       pairing.TargetRootSectors);
    return pairing;
}

std::optional<fat::FatGeometry> PairableGeometry(const fat::BootParameters& parameters) {
    auto geometry = fat::DecodeFatGeometry(parameters, fat::kAnyDeviceBytes);
    if (!geometry) return std::nullopt;
    if (geometry->number_of_fats != 1 && geometry->number_of_fats != 2) return std::nullopt;
    return std::move(geometry).value();
}

bool PairableLayout(const fat::BootParameters& parameters) { return PairableGeometry(parameters).has_value(); }

PairedImage PairSystemImage(drives::FileHandle handle, const drives::VolumeSession& volume) {
    PairedImage paired;
    const int32_t b = volume.layout.BytesPerSector;
    // The target's sector size sizes the read of the image's boot sector.
    if (!fat::IsUsableSectorSize(b)) {
        RefuseTarget(paired);
        return paired;
    }

    const drives::BlockTransfer read = drives::ReadFileBlock(handle, paired.imageBoot.bytes.data(),
                                                             static_cast<uint32_t>(b));
    if (read.error != 0 || read.done < static_cast<uint32_t>(b)) {
        paired.readError = read.error;
        paired.status = read.error != 0 ? read.error : -1;
        return paired;
    }

    // The image comes from outside: its block must describe a system area before its
    // cluster size means anything, and the file must hold every area the block claims
    // before anything is read into a buffer or written.
    const fat::BootParameters& target = volume.parameters;
    const fat::BootParameters image = drives::DecodeBootParameters(paired.imageBoot);
    const auto imageGeometry = PairableGeometry(image);
    if (!imageGeometry) {
        paired.status = kImageDamaged;
        return paired;
    }

    // Each cluster size is taken in the sectors of its own side, so that equal sectors per
    // cluster over different sector sizes are told apart.
    const int64_t imageCluster = int64_t{image.SectorsPerCluster} * image.BytesPerSector;
    const int64_t targetCluster = int64_t{target.SectorsPerCluster} * b;
    if (imageCluster != targetCluster) {
        RefuseSizes(paired, imageCluster, " bytes per backup cluster", targetCluster, " bytes per target cluster");
        return paired;
    }
    if (image.BytesPerSector != b) {
        RefuseSizes(paired, image.BytesPerSector, " bytes per backup sector", b, " bytes per target sector");
        return paired;
    }
    if (!PairableLayout(target)) {
        RefuseTarget(paired);
        return paired;
    }

    int64_t size = -1;
    drives::FileSize(handle, size);
    const SystemImageLayout layout = ImageLayout(image.ReservedSectors, image.NumberOfFATs, image.SectorsPerFAT,
                                                 image.RootDirEntries, b);
    // A backup writes the whole system area and nothing more: a shorter file was cut, and
    // a longer one's block claims a layout (a FAT count, say) that it was not made with.
    if (size < layout.EndOffset || size > static_cast<int64_t>(imageGeometry->first_data_sector) * b) {
        paired.status = kImageDamaged;
        return paired;
    }

    paired.pairing = PairAreas(image, target, b);
    return paired;
}

}  // namespace velmorak::sysimage
