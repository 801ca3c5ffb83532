// SPDX-License-Identifier: GPL-3.0-or-later
// The step that the compare and the restore of VELMORAK.SYS begin their work with, once
// both drives are ready and the TARGET's boot parameters are read.
#pragma once

#include "drives/drive_letter.h"
#include "drives/image_file.h"
#include "sysimage/area_pairing.h"

namespace velmorak {

// Opens VELMORAK.SYS on drive `backup` into `image` and pairs its areas with the TARGET's
// (PairSystemImage), with the event service between the steps. False when the operation
// ends: the file cannot be opened or read (a line and a key), or the pairing refused the
// target (its own lines and key).
bool OpenPairedSystemImage(DriveLetter backup, ImageFile& image, AreaPairing& pairing);

}  // namespace velmorak
