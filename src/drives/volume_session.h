// SPDX-License-Identifier: GPL-3.0-or-later
// One drive's volume as an operation holds it: the boot sector read and checked once,
// its parameter block and the one layout derived from them, and the sector access sized
// by that layout.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "drives/boot_parameters.h"
#include "drives/drive_id.h"

namespace velmorak::drives {

struct VolumeSession {
    DriveId drive;
    BootSector boot;
    BootParameters parameters;
    VolumeLayout layout;
};

// Why a volume could not be read.
enum class VolumeFailure {
    None,
    NotFormatted,    // the drive query failed, or the boot sector describes no usable volume
    BootUnreadable,  // the boot sector read failed
};
struct VolumeError {
    VolumeFailure failure = VolumeFailure::None;
    int16_t status = 0;  // of the failed boot sector read
};

// Queries the drive, reads its boot sector and checks its parameter block. Prints nothing.
[[nodiscard]] base::Result<VolumeSession, VolumeError> OpenVolumeSession(const DriveId& drive);

// The line an operation shows for `error` on `drive` before its key:
// " Drive: C is not formatted ... press any key to exit" or "Get boot error: 21 ".
std::string VolumeErrorLine(const DriveId& drive, const VolumeError& error);

// Sectors of the session's drive in requests of at most the layout's ChunkSectors: 0 when
// every request succeeded, 1 when any failed. Prints nothing.
[[nodiscard]] int16_t ReadSectors(const VolumeSession& session, void* buffer, uint32_t first_sector, int32_t count);
[[nodiscard]] int16_t WriteSectors(const VolumeSession& session, const void* buffer, uint32_t first_sector,
                                   int32_t count);

}  // namespace velmorak::drives
