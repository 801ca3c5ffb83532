// SPDX-License-Identifier: GPL-3.0-or-later
// Faults for tests. Off unless a test sets faults here or the environment variable
// VELMORAK_FAULTS names some when the first sector or medium request is made. Two kinds:
//
// - Sector faults: chosen sectors of chosen drives that fail on read, on write or on
//   both, under absolute sector access only, as a worn disk's bad sectors would.
// - Medium faults: the lowest layer of a drive fails, under everything that reaches it.
//   On a volume drive that is the device behind the volume (the FAT driver's reads, writes
//   and flushes, the kernel copies and absolute sector access), through the FaultDevice the
//   drive map puts over it (host/fault_device.h); on a folder drive, the host calls on
//   the folder's files (read, write, fsync, close).
//
// VELMORAK_FAULTS holds faults separated by ';', each
// LETTER:MODE[:RANGE[~TIMES]][+SKIP][=ERROR]:
//   LETTER  the drive letter (either case),
//   MODE    a sector fault: r (reads fail), w (writes fail) or rw (both);
//           a medium fault: dr, dw or drw (transfers of the medium, as r, w and rw),
//           flush (putting written data on stable storage: the device's flush, a folder
//           file's fsync), close (the host's close of a folder file),
//           again (the reads of a volume drive's second reader, its OpenReader():
//           a backup's checksums reading again what the kernel copied; unlike every other
//           fault it leaves the kernel's copies on),
//   RANGE   for r, w, rw, dr, dw, drw, again only, and required there: FIRST[-LAST] decimal
//           sector numbers, inclusive (LAST defaults to FIRST), or * for every sector.
//           Sector faults count sectors of the volume from its boot sector; medium faults
//           count 512-byte units from the start of the volume, or of the folder file,
//   TIMES   a weak range, as a sector that reads after a few tries: each sector (or unit)
//           of the range fails the first TIMES requests that meet it, then reads (1 or
//           more; without it the range fails every time),
//   SKIP    the number of requests meeting the fault that still succeed before it strikes
//           (default 0),
//   ERROR   for medium faults: the errno the failing call reports, as a decimal number or
//           one of EIO, ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM (default EIO).
// Example: VELMORAK_FAULTS="C:r:40-47;E:w:0" makes reads of sectors 40 to 47 of C: and
// writes of the boot sector of E: fail; "D:flush=ENOSPC" makes every flush of D: fail with
// ENOSPC; "E:dw:19+1" lets the first write that touches sector 19 of E: through and fails
// every later one; "C:r:40~3" makes the first three requests that touch sector 40 of C:
// fail and later ones read it. A request that touches any failing sector fails as a whole
// and moves nothing. The faults meet a request in their order: the first that strikes
// fails it, and those after it do not see it (nor use up a SKIP or TIMES on it). A
// malformed value sets no fault at all.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorak::host {

inline constexpr unsigned kFaultOnRead = 1;
inline constexpr unsigned kFaultOnWrite = 2;

// Adds a failing range of sectors to drive `drive` (A = 0); `directions` is kFaultOnRead,
// kFaultOnWrite or both.
void AddSectorFault(int drive, uint32_t first, uint32_t last, unsigned directions);
// Removes every fault; the environment variable is not looked at again.
void ClearSectorFaults();
// Replaces the faults with those of a text in the format above. False (and no fault) for a
// malformed text.
[[nodiscard]] bool SetSectorFaults(std::string_view text);

// Whether any fault is set that the kernel's copies and the merged transfers would pass by:
// any but `again` faults (the environment variable is read first, as for a request).
bool AnyFaultSet();

// Whether a request of `count` sectors from `first` on drive `drive` in `direction`
// (kFaultOnRead or kFaultOnWrite) meets a failing sector.
bool SectorFaultHit(int drive, uint32_t first, uint32_t count, unsigned direction);

// The steps of a drive's medium that a medium fault can make fail.
enum class MediumStep { Read, Write, Flush, Close, ReadAgain };

// 0 when `step` on drive `drive` goes ahead, else the errno it fails with. For Read and
// Write, the request covers `count` 512-byte units from `first`; a request of 0 units
// never fails.
[[nodiscard]] int MediumFault(int drive, MediumStep step, uint64_t first = 0, uint64_t count = 1);

// The 512-byte units a transfer of `bytes` bytes at byte `offset` touches.
inline void MediumUnits(uint64_t offset, uint64_t bytes, uint64_t& first, uint64_t& count) {
    first = offset / 512;
    count = bytes == 0 ? 0 : (offset + bytes + 511) / 512 - first;
}

}  // namespace velmorak::host
