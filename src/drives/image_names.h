// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the two image files in the root of a drive, "X:\VELMORAK.SYS" and
// "X:\VELMORAK.DAT": the one place both image subsystems and the front end take them from.
#pragma once

#include <string>
#include <string_view>

#include "drives/drive_letter.h"

namespace velmorak::drives {

inline constexpr std::string_view kSystemImageFile = ":\\VELMORAK.SYS";
inline constexpr std::string_view kClusterImageFile = ":\\VELMORAK.DAT";

// "X:\VELMORAK.SYS" and "X:\VELMORAK.DAT" on the drive `letter`.
inline std::string SystemImageName(DriveLetter letter) {
    return std::string(1, letter) + std::string(kSystemImageFile);
}
inline std::string ClusterImageName(DriveLetter letter) {
    return std::string(1, letter) + std::string(kClusterImageFile);
}

// The names a backup writes its new images under until both are whole, in the same root:
// "X:\VELMORAK.$SY" and "X:\VELMORAK.$DA" ('$' is in no name the program gives a user's
// file, and any leftover of a run cut off is the program's own).
inline constexpr std::string_view kStagedSystemImageFile = ":\\VELMORAK.$SY";
inline constexpr std::string_view kStagedClusterImageFile = ":\\VELMORAK.$DA";
inline std::string StagedSystemImageName(DriveLetter letter) {
    return std::string(1, letter) + std::string(kStagedSystemImageFile);
}
inline std::string StagedClusterImageName(DriveLetter letter) {
    return std::string(1, letter) + std::string(kStagedClusterImageFile);
}

}  // namespace velmorak::drives
