// SPDX-License-Identifier: GPL-3.0-or-later
// The last failed host call of each drive, as DOS keeps an extended error beside the error
// number it answers with: the errno of the call and, where it moved sectors or bytes of the
// drive, which. The file and sector services answer with their own numbers; whoever tells
// a person what failed asks here for the system's words and the place. Kept for the calls
// that move data or make a file (reads, writes, flushes, closes, creates, kernel copies),
// not for the look of a name that is not there.
#pragma once

#include <cstdint>
#include <optional>

namespace velmorak::host {

struct TransferFailure {
    int errno_value = 0;
    enum class Unit { None, Sectors, Bytes };
    Unit unit = Unit::None;  // what first and last count: sectors of absolute access, bytes of the volume
    uint64_t first = 0;
    uint64_t last = 0;  // included
};

// Keeps `failure` as the last one of drive `drive` (A = 0); safe from any thread.
void NoteTransferFailure(int drive, const TransferFailure& failure);
// The bytes [offset, offset + bytes) of the volume behind drive `drive`, failed with `error`.
void NoteFailedBytes(int drive, int error, uint64_t offset, uint64_t bytes);

// The last failure of drive `drive` since the failures were last cleared.
[[nodiscard]] std::optional<TransferFailure> LastTransferFailure(int drive);
// Forgets the failures of every drive.
void ClearTransferFailures();

}  // namespace velmorak::host
