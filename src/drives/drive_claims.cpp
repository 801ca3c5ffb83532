// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/drive_claims.h"

#include <algorithm>

#include "drives/drive_selection.h"

namespace velmorak::drives {

namespace {

// The live operations' claims, the innermost last.
std::vector<DriveClaims*>& LiveClaims() {
    // One list for the whole process, created on first use, through which the static
    // TryFollowFloppy reaches every live operation.
    static std::vector<DriveClaims*> live;
    return live;
}

int DriveIndex(DriveLetter letter) { return letter - 'A'; }

bool IsFloppy(DriveLetter letter) { return letter == 'A' || letter == 'B'; }

bool HoldsRole(DriveLetter letter, std::string_view role) {
    // Drives from C on hold their role at all times; a floppy drive only while its recorded
    // contents name that role.
    return !IsFloppy(letter) || gFloppyContents[static_cast<size_t>(DriveIndex(letter))] == role;
}

host::LockMode ModeOf(DriveUse use) {
    return use == DriveUse::Write ? host::LockMode::Exclusive : host::LockMode::Shared;
}

}  // namespace

std::string InUseLine(DriveLetter letter) { return " Drive " + std::string(1, letter) + ": in use by another process"; }

DriveClaims::DriveClaims() { LiveClaims().push_back(this); }

DriveClaims::~DriveClaims() {
    auto& live = LiveClaims();
    // Removes this object by value, so the claims need not end in reverse order.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool DriveClaims::TryClaim(const DriveId& drive, DriveUse use) {
    const DriveLetter letter = drive.letter;
    const std::string_view role = drive.RoleWord();
    if (letter < 'A' || letter > 'Z') return true;
    Entry entry{letter, std::string(role), use, {}};
    // Only "in use" refuses the claim. A floppy drive with another role's disk skips the lock, yet
    // its entry is still stored below, so that TryFollowFloppy can find it and lock the right disk
    // later.
    if (HoldsRole(letter, role) && host::LockDrive(DriveIndex(letter), ModeOf(use), entry.lock).error().in_use) {
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

bool DriveClaims::TryFollowFloppy(const DriveId& drive) {
    const DriveLetter letter = drive.letter;
    const std::string_view role = drive.RoleWord();
    for (DriveClaims* claims : LiveClaims()) {
        for (Entry& entry : claims->entries_) {
            if (entry.letter != letter || entry.role != role) continue;
            // A lock that already holds the disk now in the drive is left alone; otherwise the
            // same entry is locked anew, in the mode its use asks for.
            if (host::LockHoldsDrive(DriveIndex(letter), entry.lock)) continue;
            if (host::LockDrive(DriveIndex(letter), ModeOf(entry.use), entry.lock).error().in_use) return false;
        }
    }
    return true;
}

}  // namespace velmorak::drives
