// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak verify BACKUP: the images on the BACKUP drive checked on their own, without a
// volume to compare them with. Without VELMORAK.SUM only their structure can be checked:
// the system image's size against its boot sector, the cluster image's header, and its
// slot count against its bitmap.
#pragma once

#include <string>

#include "drives/drive_selection.h"

namespace velmorak {

// Writes one line per finding through the screen (the batch console prints them) and
// gives the exit status: 0 sound, 1 damaged, 2 when an image cannot be read at all (why,
// in `unreadable`).
int VerifyImages(DriveLetter backup, std::string& unreadable);

}  // namespace velmorak
