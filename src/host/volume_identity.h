// SPDX-License-Identifier: GPL-3.0-or-later
// What a volume is, whatever name reaches it: the regular file or whole block device that
// finally holds its bytes, and the byte range there. A loop device is its backing file
// from the loop's offset, a partition (a FILE@N, /dev/sdb1, /dev/loop0p1) is its whole
// disk from the partition's start, so that every name of one volume gives one identity.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "host/host_error.h"

namespace velmorak::host {

struct VolumeIdentity {
    enum class Kind { File, BlockDevice, Folder };
    Kind kind = Kind::File;
    // A file or folder: the st_dev and st_ino of its inode. A block device: its device
    // number (st_rdev) and inode 0.
    uint64_t device = 0;
    uint64_t inode = 0;
    // The bytes of the volume within that file or device: from `offset`, `length` bytes
    // (kToTheEnd: to its end, however long it grows). A folder's range is not used.
    static constexpr uint64_t kToTheEnd = UINT64_MAX;
    uint64_t offset = 0;
    uint64_t length = kToTheEnd;
    // A path that names that file or whole device now, for its lock; empty when none is
    // known (a backing file deleted since the loop device was set up).
    std::string path;

    bool operator==(const VolumeIdentity&) const = default;
};

// The identity of the bytes of `path` from `offset`, `length` bytes (0: to the end); a
// path that names a folder gives the folder's identity. The errno of a path that cannot
// be reached, or ENODEV for what is neither a file, a folder nor a block device.
[[nodiscard]] base::Result<VolumeIdentity, HostError> IdentifyVolume(const std::string& path, uint64_t offset,
                                                                     uint64_t length);
// The same for an open descriptor (its path stays empty unless the descriptor is a loop
// device or partition whose underlying path is known).
[[nodiscard]] base::Result<VolumeIdentity, HostError> IdentifyOpenVolume(int fd, uint64_t offset, uint64_t length);

// The volume whose file system holds the file or folder `path`: the block device of its
// st_dev (a mounted image's loop device gives its backing file), so that a folder on a
// mounted volume is known to lie on that volume. ENODEV when the file system lies on no
// block device (tmpfs, a network share).
[[nodiscard]] base::Result<VolumeIdentity, HostError> IdentifyHoldingVolume(const std::string& path);

// True when both reach the same bytes from the same start: one volume under two names.
bool SameVolume(const VolumeIdentity& a, const VolumeIdentity& b);
// True when some byte belongs to both: a write to one can change the other. Two folders
// overlap when they are one folder.
bool VolumesOverlap(const VolumeIdentity& a, const VolumeIdentity& b);

}  // namespace velmorak::host
