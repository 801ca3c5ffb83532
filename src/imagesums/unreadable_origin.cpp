// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/unreadable_origin.h"

#include <algorithm>
#include <ctime>

#include "fat/fat_geometry.h"
#include "fat/little_endian.h"
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

std::optional<ImageOrigin> UnreadableOrigin(const drives::VolumeSession& source, const drives::SectorSpans& unreadable,
                                            const drives::SectorSpans& fromOtherCopy) {
    const std::optional<BackupId> id = NewBackupId();
    if (!id) return std::nullopt;
    ImageOrigin origin;
    BackupIdentity& backup = origin.Backup;
    backup.Id = *id;
    backup.Started = static_cast<int64_t>(std::time(nullptr));
    const fat::BootParameters& parameters = source.parameters;
    backup.SourceSectors = parameters.SectorsPerVolume != 0 ? parameters.SectorsPerVolume
                                                            : parameters.HugeSectorsPerVol;
    const uint8_t* boot = source.boot.bytes.data();
    if (boot[fat::bpb::kExtendedSignature] == fat::bpb::kExtendedBlock) {
        backup.SourceSerial = fat::Load32(boot + fat::bpb::kVolumeId);
        std::copy_n(boot + fat::bpb::kVolumeLabel, backup.SourceLabel.size(), backup.SourceLabel.begin());
    } else {
        backup.SourceLabel.fill(' ');
    }
    origin.Unreadable = drives::ClipSectorSpans(unreadable, 0, backup.SourceSectors);
    origin.FromOtherCopy = drives::ClipSectorSpans(fromOtherCopy, 0, backup.SourceSectors);
    return origin;
}

drives::SectorSpans UnreadableOf(const SumsFile& file, SummedImage image) {
    const std::optional<ImageOrigin>& origin = OriginOf(file, image);
    return origin ? drives::MergeSectorSpans(origin->Unreadable) : drives::SectorSpans{};
}

drives::SectorSpans UnreadableOnDrive(drives::DriveLetter letter, SummedImage image, uint32_t firstSector) {
    SumsFile file;
    std::string error;
    if (LoadSums(letter, file, error) != SumsLoad::Loaded) return {};
    return drives::ClipSectorSpans(UnreadableOf(file, image), firstSector, UINT32_MAX - firstSector);
}

}  // namespace velmorak::imagesums
