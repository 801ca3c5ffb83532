// SPDX-License-Identifier: GPL-3.0-or-later
// The drive-letter dialogue, the floppy insert prompts and readiness loop, the memory of
// the floppy disks asked for, and the free-space figure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "drives/drive_letter.h"

namespace velmorak {

inline constexpr std::string_view kSourceRole = "Source";
inline constexpr std::string_view kBackupRole = "Backup";
inline constexpr std::string_view kTargetRole = "Target";

// Slot 0 is drive A, slot 1 drive B: the role last asked for, or "Empty".
extern std::array<std::string, 2> gFloppyContents;
void ResetFloppyContents();

// result: 0 chosen, -1 the user left, 3 a floppy drive does not exist.
void SelectDrivePair(DriveLetter& first, std::string_view firstRole, DriveLetter& second, std::string_view secondRole,
                     int16_t& result);
// The pair the dialogue accepted last, with its roles; letters 0 after ForgetDrivePair.
struct ChosenDrivePair {
    DriveLetter first = 0;
    std::string firstRole;
    DriveLetter second = 0;
    std::string secondRole;
};
const ChosenDrivePair& LastChosenDrivePair();
void RecordChosenDrivePair(ChosenDrivePair pair);
void ForgetDrivePair();
// "Insert backup floppy in A:" and the line under it, for the floppy that `role` needs.
std::string InsertPromptLine(DriveLetter letter, std::string_view role);
inline constexpr std::string_view kInsertPromptKeyLine = "  and type any key when ready ...";
// "A: Not Ready (open door or no disk)": the line for probe class `readiness` (1 to 3).
std::string NotReadyLine(DriveLetter letter, int16_t readiness);

// TEMPORARY(core-c): the screen forms of the drive prompts, for the operations that do
// not talk to a Dialogue yet (ScreenDialogue is the one to use).
void EnsureDriveReady(DriveLetter letter, std::string_view role, int16_t& result);
// freeSectors = sectors per cluster x free clusters; result -1 on failure, else untouched.
void GetFreeSectors(DriveLetter letter, int32_t& freeSectors, int16_t& result);

}  // namespace velmorak
