// SPDX-License-Identifier: GPL-3.0-or-later
// The file and disk services of the platform: handle-based files in the root of a drive,
// the free-space query and the readiness probe. No call ever prompts; failures come back
// as the error numbers of the file layer (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 19 write-protected, 21 drive not ready,
// 23 data error, 29 write fault, 31 general failure ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/volume_device.h"

namespace velmorak::host {

// File names are "X:\NAME.EXT": a drive letter, ":\" and one 8.3 name of its root. Any
// other form (a further separator, "..", characters no FAT name holds) is file not found.

// Creates the file and opens it for reading and writing. An existing file of that name is
// replaced: emptied on a volume drive; on a folder drive removed and created afresh, so that
// no other name (hard link) of the old file is written.
[[nodiscard]] int HostCreate(std::string_view name, uint16_t attribute, uint16_t& handle);
// Opens an existing file; access 0 read, 1 write, 2 read and write.
[[nodiscard]] int HostOpen(std::string_view name, int access, uint16_t& handle);
// Closes the handle; a file that was written is on stable storage afterwards, and a nonzero
// answer says that it may not be.
[[nodiscard]] int HostClose(uint16_t handle);
// One read or write of at most 65535 bytes at the file position. `done` is the bytes moved;
// a full disk is a short write with error 0.
[[nodiscard]] int HostRead(uint16_t handle, void* buffer, uint32_t count, uint32_t& done);
[[nodiscard]] int HostWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);
// The same for a caller that would otherwise move `count` bytes (any length) in pieces one
// after another, each at the position the last one left: one host call moves them all, to
// the same places. kNotMerged, with nothing moved, while faults are set for tests, since
// each piece is a request the faults count: the caller then moves the pieces.
inline constexpr int kNotMerged = -2;
[[nodiscard]] int HostReadMerged(uint16_t handle, void* buffer, uint32_t count, uint32_t& done);
[[nodiscard]] int HostWriteMerged(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);
// Moves the file position: whence 0 from the start, 1 from the current position, 2 from
// the end; `position` receives the new position (0-based).
[[nodiscard]] int HostSeek(uint16_t handle, int64_t offset, int whence, int64_t& position);
// Deletes every file that matches the name (wildcards * and ? in the name part).
[[nodiscard]] int HostDelete(std::string_view name);
// Gives the root file `from` the name `to` on the same drive (no wildcards), replacing a
// file already named `to`. On stable storage before it returns: after a power loss at any
// point `to` names the old file or the new one, whole. On a volume drive a file left under
// both names by a loss in between is made one again by the same rename repeated.
[[nodiscard]] int HostRename(std::string_view from, std::string_view to);

// The kernel's copy between the sectors of a volume drive (drive number A = 0, as absolute
// sector access counts) and a file of a folder drive at the file's position, which moves
// past the bytes on success: `count` whole sectors from `first_sector`, all inside the
// volume. Into a file on a volume drive too, where the file's position stands at its end:
// the bytes go to its new clusters. kNotCopied when the two cannot be copied that way (a
// drive without a known FAT layout, a kernel that refuses the pair, a file on a volume
// drive written anywhere but at its end or on a volume too full, or any fault set for
// tests): nothing was moved and the caller moves the bytes itself. Another nonzero answer:
// the copy failed part way; the file's position is where it was, and a file on a volume
// drive is as it was.
inline constexpr int kNotCopied = -1;
[[nodiscard]] int HostCopySectorsToFile(int drive, uint32_t first_sector, uint32_t count, uint16_t handle);
// A reader of a volume drive's bytes for another thread (drive number A = 0), for the
// digest of what the kernel copies; null where the copies are not made (a folder drive, a
// layout not read, a fault set).
std::unique_ptr<fat::VolumeDevice> HostSectorReader(int drive);
// The copy the other way, from the file's position to the sectors, alike; out of a file on
// a volume drive only as far as its end.
[[nodiscard]] int HostCopyFileToSectors(uint16_t handle, int drive, uint32_t first_sector, uint32_t count);

// The allocation figures of a drive (drive number A = 1, ... Z = 26).
using DiskFreeSpace = fat::AllocationFigures;
// 0 on success; nonzero when the drive does not exist or holds no FAT volume.
[[nodiscard]] int QueryDiskFree(int drive, DiskFreeSpace& space);

// Where a root file lies on the volume of drive `drive` (A = 1): `same_volume` tells whether
// the file's drive reaches that volume (the same letter, or another letter on the same file
// or device from the same offset); when it does, `clusters` are the file's clusters in
// chain order. A folder drive reaches no volume. 0, or a file error number.
[[nodiscard]] int QueryFileClustersOn(std::string_view name, int drive, bool& same_volume,
                                      std::vector<uint32_t>& clusters);

// Readiness: 0 readable, 1 a medium that is not a FAT volume, 2 no medium or not ready,
// 3 no such drive (drive number A = 1).
[[nodiscard]] int ProbeDrive(int drive);

}  // namespace velmorak::host
