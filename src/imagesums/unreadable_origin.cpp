// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/unreadable_origin.h"

#include <optional>
#include <string>

#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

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
