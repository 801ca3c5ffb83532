// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/drive_claims.h"

#include <algorithm>

#include "console/console.h"
#include "drives/drive_selection.h"

namespace velmorak {

namespace {

// The live operations' claims, the innermost last.
std::vector<DriveClaims*>& LiveClaims() {
    static std::vector<DriveClaims*> live;
    return live;
}

int DriveIndex(DriveLetter letter) { return letter - 'A'; }

bool IsFloppy(DriveLetter letter) { return letter == 'A' || letter == 'B'; }

bool HoldsRole(DriveLetter letter, std::string_view role) {
    return !IsFloppy(letter) || gFloppyContents[static_cast<size_t>(DriveIndex(letter))] == role;
}

platform::LockMode ModeOf(DriveUse use) {
    return use == DriveUse::Write ? platform::LockMode::Exclusive : platform::LockMode::Shared;
}

void ShowInUse(DriveLetter letter) {
    platform::Screen().PrintLine(InUseLine(letter));
    platform::WaitKey();
}

}  // namespace

std::string InUseLine(DriveLetter letter) { return " Drive " + std::string(1, letter) + ": in use by another process"; }

DriveClaims::DriveClaims() { LiveClaims().push_back(this); }

DriveClaims::~DriveClaims() {
    auto& live = LiveClaims();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool DriveClaims::Claim(DriveLetter letter, std::string_view role, DriveUse use) {
    if (TakeClaim(letter, role, use)) return true;
    ShowInUse(letter);
    return false;
}

bool DriveClaims::TryClaim(const DriveId& drive, DriveUse use) {
    return TakeClaim(drive.letter, drive.RoleWord(), use);
}

bool DriveClaims::TakeClaim(DriveLetter letter, std::string_view role, DriveUse use) {
    if (letter < 'A' || letter > 'Z') return true;
    Entry entry{letter, std::string(role), use, {}};
    if (HoldsRole(letter, role) && platform::LockDrive(DriveIndex(letter), ModeOf(use), entry.lock).error().in_use) {
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

bool DriveClaims::Claim(DriveLetter first, std::string_view firstRole, DriveUse firstUse, DriveLetter second,
                        std::string_view secondRole, DriveUse secondUse) {
    return Claim(first, firstRole, firstUse) && Claim(second, secondRole, secondUse);
}

bool DriveClaims::FollowFloppy(DriveLetter letter, std::string_view role) {
    if (FollowQuietly(letter, role)) return true;
    ShowInUse(letter);
    return false;
}

bool DriveClaims::TryFollowFloppy(const DriveId& drive) { return FollowQuietly(drive.letter, drive.RoleWord()); }

bool DriveClaims::FollowQuietly(DriveLetter letter, std::string_view role) {
    for (DriveClaims* claims : LiveClaims()) {
        for (Entry& entry : claims->entries_) {
            if (entry.letter != letter || entry.role != role) continue;
            if (platform::LockHoldsDrive(DriveIndex(letter), entry.lock)) continue;
            if (platform::LockDrive(DriveIndex(letter), ModeOf(entry.use), entry.lock).error().in_use) return false;
        }
    }
    return true;
}

}  // namespace velmorak
