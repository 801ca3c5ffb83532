// SPDX-License-Identifier: GPL-3.0-or-later
// The demo drives, made on first use in $XDG_DATA_HOME/velmorak/demo and never
// overwritten: C: a small FAT16 volume with sample files, D: a folder for the image
// files, E: a blank FAT16 volume with C:'s cluster size, A: a 1.44 MB floppy image.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/result.h"
#include "host/drive_map.h"
#include "host/host_error.h"

namespace velmorak::host {

// $XDG_DATA_HOME/velmorak/demo, or ~/.local/share/velmorak/demo.
std::string DemoFolder();

// What kept the demo drives from being made: the errno and the path that failed.
struct DemoDriveError {
    HostError host;
    std::string path;
};

// Makes what is missing of the demo drives in `folder` and gives their drive map.
[[nodiscard]] base::Result<std::array<std::optional<DriveSpec>, kDriveCount>, DemoDriveError> PrepareDemoDrives(
    const std::string& folder);

}  // namespace velmorak::host
