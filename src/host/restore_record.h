// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a restore under way, so that a restore cut off (a kill, a power loss) is
// told to every later run that uses its target. One small file per target in the state
// folder ($XDG_STATE_HOME/velmorak, by default ~/.local/state/velmorak), named after the
// target's volume identity, so that any name of the target finds it:
//
//   VELMORAK-RESTORE 1
//   target f 803 1a2b3c 0
//   backup /media/backup/monday
//   started 1798200000
//
// The target line repeats the identity (f: a file, b: a block device; its device, inode
// and byte offset in hex), the backup line is the backup's path as given (bytes below
// 0x21, 0x7F and % written as %XX), the started line the start in seconds since the epoch.
// The record is written before the restore's first write and cleared after its last
// flush. A record that is not a plain file of this user, or that does not read as above,
// is reported as damaged, never trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "host/host_error.h"
#include "host/volume_identity.h"

namespace velmorak::host {

struct RestoreRecord {
    std::string backup;   // the BACKUP path of the restore, as given
    int64_t started = 0;  // seconds since the epoch
    bool operator==(const RestoreRecord&) const = default;
};

// What the state folder holds for a target.
struct RestoreRecordLookup {
    enum class State { None, Unfinished, Damaged };
    State state = State::None;
    RestoreRecord record;  // for Unfinished
};

// The state folder: $XDG_STATE_HOME/velmorak when that is an absolute path, else
// $HOME/.local/state/velmorak.
std::string RestoreStateFolder();

// The record's file name in the state folder for a target.
std::string RestoreRecordName(const VolumeIdentity& target);

// Writes the record of a restore onto `target` (in place of one that stood), flushed with
// its folder, before the restore writes anything; the folder is made when missing. The
// errno of what failed: the restore must not start then.
[[nodiscard]] base::Result<base::Done, HostError> WriteRestoreRecord(const VolumeIdentity& target,
                                                                     const RestoreRecord& record);
// Clears the record after the restore's last flush (none standing is no error).
[[nodiscard]] base::Result<base::Done, HostError> ClearRestoreRecord(const VolumeIdentity& target);
// Looks for the record of `target`; the errno only where the folder cannot be searched.
[[nodiscard]] base::Result<RestoreRecordLookup, HostError> ReadRestoreRecord(const VolumeIdentity& target);

// The record's text and its reading back (nullopt: damaged, or of another target).
std::string FormatRestoreRecord(const VolumeIdentity& target, const RestoreRecord& record);
[[nodiscard]] std::optional<RestoreRecord> ParseRestoreRecord(const std::string& text, const VolumeIdentity& target);

// The line a run shows while a target's record stands, `letter` the target's drive:
// " TARGET drive E: holds an unfinished restore from /media/backup (started 2026-12-25
// 16:50)", the start in local time; for a damaged record "from an unknown backup (its
// record is damaged)".
std::string UnfinishedRestoreLine(char letter, const RestoreRecordLookup& lookup);

}  // namespace velmorak::host
