// SPDX-License-Identifier: GPL-3.0-or-later
// Lines that the three cluster operations share: the cluster-size refusal, the notes about
// image slots the bitmap has no cluster for, and the other refusals of VELMORAK.DAT, each
// said through the operation's dialogue.
#pragma once

#include <cstdint>
#include <string>

#include "base/outcome.h"
#include "drives/dialogue.h"
#include "ui/closing_lines.h"

namespace velmorak::clusterimage {

// The image's and the drive's bytes per cluster differ: a beep, both cluster sizes, the
// refusal and one key. The outcome it ends with.
[[nodiscard]] base::OperationOutcome RefuseClusterBytesMismatch(drives::Dialogue& dialogue, int64_t imageBytes,
                                                                int64_t targetBytes);
// The image's and the drive's sectors per cluster differ: a beep, both cluster sizes
// (with the drive's sector size), the refusal and one key. The outcome it ends with.
[[nodiscard]] base::OperationOutcome RefuseClusterSizeMismatch(drives::Dialogue& dialogue, int32_t bytesPerSector,
                                                               int32_t imageSectorsPerCluster,
                                                               int32_t targetSectorsPerCluster);

// The image holds `slots` cluster slots beyond the last set bit of its bitmap.
std::string LeftOverSlotsLine(int32_t slots);

// The image holds `slots` whole cluster slots where its bitmap has `used` clusters: a beep,
// one line, the refusal and one key.
[[nodiscard]] base::OperationOutcome RefuseIncompleteImage(drives::Dialogue& dialogue, int64_t slots, int32_t used);
// The image ends `slots` cluster slots before the last set bit of its bitmap.
std::string MissingSlotsLine(int32_t slots);
// The image lies on the TARGET volume, in clusters the restore would write (`known`), or
// whether it does could not be read: a beep, one line, the refusal and a key.
[[nodiscard]] base::OperationOutcome RefuseImageOnTarget(drives::Dialogue& dialogue, bool known);

// Not one cluster slot (two for the compare) fits into free memory: one line and a key.
inline constexpr std::string_view kNoRoomForClustersLine =
    " Not enough memory for the cluster buffers ... type any key to exit";

}  // namespace velmorak::clusterimage
