// SPDX-License-Identifier: GPL-3.0-or-later
// The drive map: which drive letters exist and what each reaches, a folder of the host or
// a FAT volume (an image file, a block device, or a partition inside either).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"
#include "host/sector_device.h"

namespace velmorak::platform {

inline constexpr int kDriveCount = 26;

// What one LETTER=PATH names: a path, and for FILE@N the partition number (0: the whole).
struct DriveSpec {
    std::string path;
    int partition = 0;
};

struct Drive {
    int number = 0;  // A = 0
    DriveSpec spec;
    bool floppy = false;  // A and B: the medium is opened afresh at every readiness probe
    // The medium as last opened.
    bool opened = false;
    int open_error = 0;   // errno of the last opening, 0 when it succeeded
    bool folder = false;  // a folder drive (else a volume drive)
    std::shared_ptr<SectorDevice> device;  // a volume drive's medium, and its driver
    std::shared_ptr<FatVolume> volume;
    // The layout sector access last read from the boot sector (until sector 0 is written).
    bool layout_known = false;
    bool layout_valid = false;
    FatGeometry layout;
};

// Replaces the whole map (letters without a spec do not exist). Files already open keep
// their volumes.
void SetDriveMap(const std::array<std::optional<DriveSpec>, kDriveCount>& specs);
void ClearDriveMap();

// The drive with number `drive` (A = 0), or nullptr when the letter is not mapped.
Drive* MappedDrive(int drive);

// What OpenDriveMedium and OpenVolumeDevice give when FILE@N names no partition of FILE
// (errno values are all positive).
inline constexpr int kNoSuchPartition = -1;

// Opens the drive's medium when it is not open yet, or afresh with `reopen`. Returns 0,
// the errno of the failure (ENOENT for an absent path), or kNoSuchPartition.
int OpenDriveMedium(Drive& drive, bool reopen);

// Opens the volume behind a path (the partition, for N above 0): the device object.
int OpenVolumeDevice(const DriveSpec& spec, std::shared_ptr<SectorDevice>& device);

// What the first sector of a volume drive's path holds, for the checks of the command line.
struct VolumeContents {
    enum class Kind { FatVolume, Fat32Volume, PartitionTable, Other };
    Kind kind = Kind::Other;
    std::vector<int> fat_partitions;  // for a partition table: the entries holding FAT12/FAT16
};

// Opens the volume behind `spec` for a look at its boot sector (or partition table).
// Returns 0, the errno of the opening, or kNoSuchPartition; a sector that cannot be read
// is Kind::Other.
int InspectVolume(const DriveSpec& spec, VolumeContents& out);

// The drive's path as the user gave it, "FILE@N" for a partition, with a trailing "/" for
// a folder; empty for a letter that is not mapped.
std::string DriveMapPath(int drive);

}  // namespace velmorak::platform
