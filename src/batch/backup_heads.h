// SPDX-License-Identifier: GPL-3.0-or-later
// The heads of the two images of a BACKUP drive, read for the commands that look at a
// backup before they use it (info, restore --create): VELMORAK.SYS from its start (the boot
// sector, the FAT copies and the root on any volume but one of thousands of reserved
// sectors), the header block of VELMORAK.DAT, both files' lengths, and VELMORAK.SUM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "clusterimage/backup_description.h"
#include "drives/drive_letter.h"
#include "imagesums/sums_file.h"

namespace velmorak::batch {

struct BackupHeads {
    std::vector<uint8_t> system;   // at most kSystemHeadBytes
    int64_t system_length = 0;     // of the file
    std::vector<uint8_t> cluster;  // at most the largest header block
    int64_t cluster_length = 0;
    bool has_sums = false;  // VELMORAK.SUM is there and in its format
    imagesums::SumsFile sums;

    // The bytes for clusterimage::DescribeBackup; valid while the heads are.
    clusterimage::BackupBytes Bytes() const;
};

// The most of VELMORAK.SYS that is read.
inline constexpr int64_t kSystemHeadBytes = int64_t{64} << 20;

// Reads them, or the line that says which file could not be opened or read (a malformed
// VELMORAK.SUM is such a file too).
[[nodiscard]] base::Result<BackupHeads, std::string> ReadBackupHeads(drives::DriveLetter backup);

}  // namespace velmorak::batch
