// Sector faults for tests: chosen sectors of chosen drives that fail on read, on write or
// on both, under absolute sector access, as a worn disk's bad sectors would. Off unless a
// test sets faults here or the environment variable VELMORAK_FAULTS names some when the
// first sector request is made.
//
// VELMORAK_FAULTS holds faults separated by ';', each LETTER:MODE:FIRST[-LAST]:
//   LETTER  the drive letter (either case),
//   MODE    r (reads fail), w (writes fail) or rw (both),
//   FIRST, LAST  decimal sector numbers counted from the volume's boot sector, inclusive
//           (LAST defaults to FIRST).
// Example: VELMORAK_FAULTS="C:r:40-47;E:w:0" makes reads of sectors 40 to 47 of C: and
// writes of the boot sector of E: fail. A request that touches any failing sector fails
// as a whole and moves nothing. A malformed value sets no fault at all.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmorak::platform {

inline constexpr unsigned kFaultOnRead = 1;
inline constexpr unsigned kFaultOnWrite = 2;

// Adds a failing range to drive `drive` (A = 0); `directions` is kFaultOnRead,
// kFaultOnWrite or both.
void AddSectorFault(int drive, uint32_t first, uint32_t last, unsigned directions);
// Removes every fault; the environment variable is not looked at again.
void ClearSectorFaults();
// Replaces the faults with those of a text in the format above. False (and no fault) for a
// malformed text.
bool SetSectorFaults(std::string_view text);

// Whether a request of `count` sectors from `first` on drive `drive` in `direction`
// (kFaultOnRead or kFaultOnWrite) meets a failing sector.
bool SectorFaultHit(int drive, uint32_t first, uint32_t count, unsigned direction);

}  // namespace velmorak::platform
