// SPDX-License-Identifier: GPL-3.0-or-later
// The demo drives, made on first use in $XDG_DATA_HOME/velmorak/demo and never
// overwritten: C: a small FAT16 volume with sample files, D: a folder for the image
// files, E: a blank FAT16 volume with C:'s cluster size, A: a 1.44 MB floppy image.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "host/drive_map.h"

namespace velmorak::platform {

// $XDG_DATA_HOME/velmorak/demo, or ~/.local/share/velmorak/demo.
std::string DemoFolder();

// Makes what is missing of the demo drives in `folder` and gives their drive map. 0, or
// an errno with the path that failed in `failed`.
int PrepareDemoDrives(const std::string& folder, std::array<std::optional<DriveSpec>, kDriveCount>& specs,
                      std::string& failed);

}  // namespace velmorak::platform
