// SPDX-License-Identifier: GPL-3.0-or-later
// The step that the compare and the restore of VELMORAK.SYS begin their work with, once
// both drives are ready and the TARGET's volume is read.
#pragma once

#include <string>

#include "base/outcome.h"
#include "base/result.h"
#include "drives/dialogue.h"
#include "drives/image_file.h"
#include "drives/volume_session.h"
#include "sysimage/area_pairing.h"

namespace velmorak::sysimage {

// Opens VELMORAK.SYS on drive `backup` into `image` and pairs its areas with `target`'s
// (PairSystemImage), with the step boundary between the steps. The outcome to end with
// when the file cannot be opened or read, or the pairing refused the target (each told
// through the dialogue).
[[nodiscard]] base::Result<PairedImage, base::OperationOutcome> OpenPairedSystemImage(
    drives::Dialogue& dialogue, const drives::DriveId& backup, drives::ImageFile& image,
    const drives::VolumeSession& target);

// drives::DataAreaMoveLine for the image's volume and `target`: empty when the data areas
// start at the same sector.
std::string DataAreaMoveOf(const PairedImage& paired, const drives::VolumeSession& target);

}  // namespace velmorak::sysimage
