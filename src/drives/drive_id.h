// SPDX-License-Identifier: GPL-3.0-or-later
// A drive as an operation knows it: its letter and the role it plays. The one type the
// operations pass around; the other forms (the one-letter name, the absolute-access
// number, the floppy slot) are derived from it here.
#pragma once

#include <string>
#include <string_view>

#include "base/upper_case.h"
#include "drives/drive_letter.h"

namespace velmorak::drives {

enum class Role { Source, Backup, Target };

// "Source", "Backup", "Target": the word the prompts use.
constexpr std::string_view RoleName(Role role) {
    switch (role) {
        case Role::Source: return "Source";
        case Role::Backup: return "Backup";
        case Role::Target: return "Target";
    }
    return "";
}

struct DriveId {
    DriveLetter letter = 0;  // 'A' to 'Z'
    Role role = Role::Source;

    // "C": the drive as the file and sector calls name it.
    std::string Name() const { return std::string(1, letter); }
    // 0 for A, 25 for Z, whatever the case of the letter.
    int Number() const { return base::FoldToUpperCase(letter) - 'A'; }
    // 0 for A, 1 for B, -1 for a drive that is no floppy drive.
    int FloppySlot() const { return letter == 'A' ? 0 : letter == 'B' ? 1 : -1; }
    std::string_view RoleWord() const { return RoleName(role); }

    friend bool operator==(const DriveId&, const DriveId&) = default;
};

// The two drives an operation works on, in the order it asked for them.
struct DrivePair {
    DriveId first;
    DriveId second;
};

}  // namespace velmorak::drives
