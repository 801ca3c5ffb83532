// SPDX-License-Identifier: GPL-3.0-or-later
// The map of what a backup could not read, as VELMORAK.SUM keeps it beside an image in
// the image's origin: the source sectors the image holds as zeros.
#pragma once

#include <cstdint>

#include "drives/drive_letter.h"
#include "drives/sector_spans.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

// The unreadable source sectors an image's origin names (none without an origin).
[[nodiscard]] drives::SectorSpans UnreadableOf(const SumsFile& file, SummedImage image);

// The same from the drive's VELMORAK.SUM (none when it is absent or cannot be read), the
// sectors before `firstSector` left out.
[[nodiscard]] drives::SectorSpans UnreadableOnDrive(drives::DriveLetter letter, SummedImage image,
                                                    uint32_t firstSector = 0);

}  // namespace velmorak::imagesums
