// SPDX-License-Identifier: GPL-3.0-or-later
// What an operation holds against other velmorak processes: each of its drives, shared
// while it only reads the drive, exclusive while it writes it. A drive another process
// holds is "in use", and the operation leaves it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drives/drive_id.h"
#include "drives/drive_letter.h"
#include "host/advisory_lock.h"

namespace velmorak::drives {

enum class DriveUse { Read, Write };

// " Drive D: in use by another process": the line for a drive another process holds.
std::string InUseLine(DriveLetter letter);

// The claims of one operation, all let go when the object ends, on every way out of the
// operation (the abandon path included). Declared before the operation's image file, so
// that the image is closed while its drive is still held.
class DriveClaims {
public:
    DriveClaims();
    ~DriveClaims();
    DriveClaims(const DriveClaims&) = delete;
    DriveClaims& operator=(const DriveClaims&) = delete;

    // Claims `drive`, in its role, for `use`. False when another process holds it (the
    // caller says InUseLine), and nothing more is held for it. A floppy drive holding
    // another role's disk is claimed when its own disk has been inserted (TryFollowFloppy).
    // A drive that cannot be opened is left to the operation's own checks. Prints nothing.
    [[nodiscard]] bool TryClaim(const DriveId& drive, DriveUse use);

    // Once floppy drive `drive` answered ready with its role's disk: every claim of a live
    // operation on that drive in that role moves to the disk now behind the drive's path.
    // False when another process holds that disk. Prints nothing.
    [[nodiscard]] static bool TryFollowFloppy(const DriveId& drive);

private:
    struct Entry {
        DriveLetter letter = 0;
        std::string role;
        DriveUse use = DriveUse::Read;
        host::AdvisoryLock lock;
    };
    std::vector<Entry> entries_;
};

}  // namespace velmorak::drives
