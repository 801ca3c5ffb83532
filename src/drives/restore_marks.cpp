// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/restore_marks.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <map>
#include <utility>

#include "host/drive_map.h"
#include "host/restore_record.h"

namespace velmorak::drives {

namespace {

// The records this run wrote and has not cleared (by their file names), and the holds.
struct Marks {
    std::map<std::string, host::VolumeIdentity> written;
    int holds = 0;
};
Marks& TheMarks() {
    static Marks marks;
    return marks;
}

// The volume of a drive's path, for the record's name; none for a folder, a volume in
// memory or a path that cannot be reached (nothing to record, nothing to find).
std::optional<host::VolumeIdentity> TargetIdentity(const DriveId& drive) {
    const host::Drive* mapped = host::MappedDrive(drive.Number());
    if (!mapped || mapped->memory || mapped->spec.path.empty()) return std::nullopt;
    auto identity = host::IdentifyDriveSpec(mapped->spec);
    if (!identity || identity->kind == host::VolumeIdentity::Kind::Folder) return std::nullopt;
    return *identity;
}

}  // namespace

std::string UnfinishedRestoreLineOf(const DriveId& drive) {
    const auto identity = TargetIdentity(drive);
    // This run's own restore is under way, not cut off.
    if (!identity || TheMarks().written.count(host::RestoreRecordName(*identity)) != 0) return {};
    const auto lookup = host::ReadRestoreRecord(*identity);
    if (!lookup || lookup->state == host::RestoreRecordLookup::State::None) return {};
    return host::UnfinishedRestoreLine(drive.letter, *lookup);
}

std::string MarkRestoreStarted(const DriveId& target, const DriveId& backup) {
    const auto identity = TargetIdentity(target);
    if (!identity) return {};
    const std::string name = host::RestoreRecordName(*identity);
    if (TheMarks().written.count(name) != 0) return {};
    const host::RestoreRecord record{host::DriveMapPath(backup.Number()), static_cast<int64_t>(std::time(nullptr))};
    if (const auto written = host::WriteRestoreRecord(*identity, record); !written) {
        return " The restore cannot be recorded in " + host::RestoreStateFolder() + ": " +
               std::strerror(written.error().errno_value);
    }
    TheMarks().written.emplace(name, *identity);
    return {};
}

void MarkRestoreFinished(const DriveId& target) {
    if (TheMarks().holds > 0) return;
    const auto identity = TargetIdentity(target);
    if (!identity) return;
    // A record that stays is told by the next run: no worse than a restore cut off.
    (void)host::ClearRestoreRecord(*identity);
    TheMarks().written.erase(host::RestoreRecordName(*identity));
}

RestoreMarkHold::RestoreMarkHold() { ++TheMarks().holds; }

RestoreMarkHold::~RestoreMarkHold() {
    if (!finished_) --TheMarks().holds;
}

void RestoreMarkHold::Finish() {
    if (std::exchange(finished_, true)) return;
    if (--TheMarks().holds > 0) return;
    // Every record this run wrote meanwhile belongs to the restore that held them.
    for (const auto& [name, identity] : std::exchange(TheMarks().written, {})) (void)host::ClearRestoreRecord(identity);
}

}  // namespace velmorak::drives
