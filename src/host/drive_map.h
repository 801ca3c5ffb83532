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
#include "base/result.h"
#include "fat/fat_volume.h"
#include "host/host_error.h"
#include "fat/volume_device.h"
#include "host/volume_identity.h"

namespace velmorak::host {

inline constexpr int kDriveCount = 26;

// What one LETTER=PATH names: a path, and for FILE@N the partition number (0: the whole).
struct DriveSpec {
    std::string path;
    int partition = 0;
    bool read_only = false;  // opened for reading only, even where it could be written
};

// Why a drive's medium could not be opened: a host call failed, or FILE@N names no
// partition of FILE. The default value is no error.
struct DriveError {
    HostError host;                  // the errno of the call that failed
    bool no_such_partition = false;  // FILE opened, but it has no partition N
    bool operator==(const DriveError&) const = default;
};

inline DriveError HostFailure(int errno_value) { return DriveError{HostError{errno_value}}; }
inline constexpr DriveError kNoSuchPartition{HostError{}, true};

struct Drive {
    int number = 0;  // A = 0
    DriveSpec spec;
    bool floppy = false;  // A and B: the medium is opened afresh at every readiness probe
    // The medium as last opened.
    bool opened = false;
    DriveError open_error;  // of the last opening; none when it succeeded
    bool folder = false;    // a folder drive (else a volume drive)
    // A volume drive's medium behind the drive's fault layer, and its driver.
    std::shared_ptr<fat::VolumeDevice> device;
    std::shared_ptr<fat::FatVolume> volume;
    // The layout sector access last read from the boot sector (until sector 0 is written).
    bool layout_known = false;
    bool layout_valid = false;
    fat::FatGeometry layout;
    // A volume held in memory in place of the spec's path (MapMemoryVolume).
    std::shared_ptr<fat::VolumeDevice> memory;
};

// Replaces the whole map (letters without a spec do not exist). Files already open keep
// their volumes.
void SetDriveMap(const std::array<std::optional<DriveSpec>, kDriveCount>& specs);
void ClearDriveMap();
// Maps drive `drive` (A = 0) to a volume held in memory, named `name` where a path would
// show; the other drives stay as they are. The volume is the drive's medium at every
// opening.
void MapMemoryVolume(int drive, std::shared_ptr<fat::VolumeDevice> volume, std::string name);

// Drive `drive` (A = 0) is opened for reading only from its next opening on (a medium open
// now is closed); nothing when the letter is not mapped.
void OpenReadOnly(int drive);

// The drive with number `drive` (A = 0), or nullptr when the letter is not mapped.
Drive* MappedDrive(int drive);

// Opens the drive's medium when it is not open yet, or afresh with `reopen`. The error of
// an absent path is ENOENT.
[[nodiscard]] base::Result<base::Done, DriveError> OpenDriveMedium(Drive& drive, bool reopen);

// Opens the volume behind a path (the partition, for N above 0): the device object.
[[nodiscard]] base::Result<std::shared_ptr<fat::VolumeDevice>, DriveError> OpenVolumeDevice(const DriveSpec& spec);

// What `spec` reaches, whatever its name (a loop device, a partition's device, FILE@N, a
// hard link): for the locks and for the check that an image does not lie on the drive it
// is restored to (VolumesOverlap with the image file's IdentifyVolume). A folder drive's
// spec gives the folder. kNoSuchPartition for FILE@N without partition N.
[[nodiscard]] base::Result<VolumeIdentity, DriveError> IdentifyDriveSpec(const DriveSpec& spec);

// What the first sector of a volume drive's path holds, for the checks of the command line.
struct VolumeContents {
    enum class Kind { FatVolume, Fat32Volume, PartitionTable, Other };
    Kind kind = Kind::Other;
    std::vector<int> fat_partitions;  // for a partition table: the entries holding FAT12/FAT16
};

// Opens the volume behind `spec` for a look at its boot sector (or partition table); a
// sector that cannot be read is Kind::Other.
[[nodiscard]] base::Result<VolumeContents, DriveError> InspectVolume(const DriveSpec& spec);
// The same look at the first sector of a device, without one into the partitions of a
// partition table (`fat_partitions` stays empty).
VolumeContents InspectDevice(const fat::VolumeDevice& device);

// The drive's path as the user gave it, "FILE@N" for a partition, with a trailing "/" for
// a folder; empty for a letter that is not mapped.
std::string DriveMapPath(int drive);

}  // namespace velmorak::host
