// SPDX-License-Identifier: GPL-3.0-or-later
// The restores' record of themselves on their TARGET drive (host/restore_record.h): written
// before a restore's first write, cleared after its last flush, so that a restore cut off
// is told to every later run that uses the drive, under whatever name.
//
// A restore of several parts (a batch restore: the system area, then the clusters) holds
// the record from the first part's first write to the last part's last flush: while a
// RestoreMarkHold stands, a part that ends leaves the record in place. The marks of one
// run of the program live in the process, as its drive map does.
#pragma once

#include <string>

#include "drives/drive_id.h"

namespace velmorak::drives {

// The line a run shows for a drive whose record stands (" TARGET drive E: holds an
// unfinished restore from ... (started ...)"); empty when none stands, when it is this
// run's own, or when the drive is no volume of a path (a folder, a volume in memory).
std::string UnfinishedRestoreLineOf(const DriveId& drive);

// Before a restore's first write onto `target` from `backup`: its record is written (once
// for a target whose record this run wrote and has not cleared). Empty when it was, or the
// target has no path to record; otherwise the line to refuse with: nothing may be written.
[[nodiscard]] std::string MarkRestoreStarted(const DriveId& target, const DriveId& backup);

// After a restore's last flush onto `target`: the record cleared, unless a hold stands.
void MarkRestoreFinished(const DriveId& target);

// While one stands, MarkRestoreFinished leaves the record. Finish(), after the last part's
// last flush, clears every record marked meanwhile; a hold that ends without it leaves them
// standing: the restore did not end.
class RestoreMarkHold {
public:
    RestoreMarkHold();
    ~RestoreMarkHold();
    RestoreMarkHold(const RestoreMarkHold&) = delete;
    RestoreMarkHold& operator=(const RestoreMarkHold&) = delete;
    void Finish();

private:
    bool finished_ = false;
};

}  // namespace velmorak::drives
