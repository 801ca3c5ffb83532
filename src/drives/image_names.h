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

}  // namespace velmorak::drives
