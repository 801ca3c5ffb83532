// SPDX-License-Identifier: GPL-3.0-or-later
// The two drive queries, the drive information and the readiness probe, and how the
// platform's answers to them become the figures the drive dialogue and the boot parameters
// use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "drives/drive_letter.h"
#include "host/disk_services.h"

namespace velmorak::drives {

// Widened allocation figures; on failure SectorsPerCluster and BytesPerSector are -1 and
// both cluster counts 65535.
struct DiskInfo {
    int32_t FreeClusters = 65535;
    int32_t TotalClusters = 65535;
    int32_t BytesPerSector = -1;
    int32_t SectorsPerCluster = -1;
};

DiskInfo GetDiskInfo(DriveLetter letter);
// 0 ready, 1 unformatted or bad disk, 2 open door or no disk, 3 no such drive.
[[nodiscard]] int16_t ProbeDriveReady(DriveLetter letter);

// The DiskInfo for a query that returned `status` with `space`: the failure values when the
// query failed, when sectors per cluster is FFFFh (no such drive), or when a figure is one
// that no FAT volume has (a sector size outside fat::IsUsableSectorSize, the range the
// boot sector's decoder takes; no sectors in a cluster, counts beyond 32 bits signed, more
// free clusters than clusters).
DiskInfo DiskInfoFromQuery(int status, const host::DiskFreeSpace& space);

// The readiness class of a probe answer; an answer outside 0..3 counts as a bad disk.
int16_t ReadinessFromProbe(int answer);

// Where root file `name` (as "X:\NAME.EXT") lies on the volume of drive `letter`: 0 with
// `onDrive` false when the file's drive reaches a folder or another volume; 0 with `onDrive`
// true and the file's clusters when the file is on that very volume (through the same
// letter or another); otherwise the file error of the query, `onDrive` telling whether the
// two drives were found to be one volume.
[[nodiscard]] int16_t FileClustersOnDrive(std::string_view name, DriveLetter letter, bool& onDrive,
                                          std::vector<int32_t>& clusters);

// Whether drives `a` and `b` reach bytes of one volume (one letter, another letter on the
// same file or device, a hard link, a loop device of it, an overlapping partition). One
// floppy drive letter in both roles is two disks swapped in turn, not one volume.
bool DrivesShareVolume(DriveLetter a, DriveLetter b);

}  // namespace velmorak::drives
