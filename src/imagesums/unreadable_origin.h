// SPDX-License-Identifier: GPL-3.0-or-later
// The map of what a backup could not read, as VELMORAK.SUM keeps it beside an image: the
// image's origin (which backup, of which source volume) with the unreadable source
// sectors filled in.
#pragma once

#include <optional>

#include "drives/drive_letter.h"
#include "drives/sector_spans.h"
#include "drives/volume_session.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

// The origin of an image backed up from `source` now, its Unreadable and FromOtherCopy the
// spans; nullopt when the system gives no random id. Spans past the source's last sector are cut.
[[nodiscard]] std::optional<ImageOrigin> UnreadableOrigin(const drives::VolumeSession& source,
                                                          const drives::SectorSpans& unreadable,
                                                          const drives::SectorSpans& fromOtherCopy = {});

// The unreadable source sectors an image's origin names (none without an origin).
[[nodiscard]] drives::SectorSpans UnreadableOf(const SumsFile& file, SummedImage image);

// The same from the drive's VELMORAK.SUM (none when it is absent or cannot be read), the
// sectors before `firstSector` left out.
[[nodiscard]] drives::SectorSpans UnreadableOnDrive(drives::DriveLetter letter, SummedImage image,
                                                    uint32_t firstSector = 0);

}  // namespace velmorak::imagesums
