// SPDX-License-Identifier: GPL-3.0-or-later
// What the drive dialogue knows and says: the memory of the floppy disks asked for, the
// lines of the insert prompt and of a drive that is not ready, and the free-space figure.
// The dialogue itself is the Dialogue's (ui/screen_dialogue.h, batch/batch_dialogue.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drives/drive_letter.h"

namespace velmorak::drives {

inline constexpr std::string_view kSourceRole = "Source";
inline constexpr std::string_view kBackupRole = "Backup";
inline constexpr std::string_view kTargetRole = "Target";

// Slot 0 is drive A, slot 1 drive B: the role last asked for, or "Empty".
extern std::array<std::string, 2> gFloppyContents;
void ResetFloppyContents();

// "Insert backup floppy in A:" and the line under it, for the floppy that `role` needs.
std::string InsertPromptLine(DriveLetter letter, std::string_view role);
inline constexpr std::string_view kInsertPromptKeyLine = "  and type any key when ready ...";
// "A: Not Ready (open door or no disk)": the line for probe class `readiness` (1 to 3).
std::string NotReadyLine(DriveLetter letter, int16_t readiness);

// Sectors per cluster x free clusters of the drive; none when the drive cannot be queried.
// A folder drive on a large host file system gives the most that fits in 32 bits.
[[nodiscard]] std::optional<int32_t> FreeSectors(DriveLetter letter);

}  // namespace velmorak::drives
