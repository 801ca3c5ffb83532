// SPDX-License-Identifier: GPL-3.0-or-later
// What the operations say about VELMORAK.SUM: its write failing, an image deleted with its
// lines, and the check of an image before a restore writes anything.
#pragma once

#include <string>

#include "drives/dialogue.h"
#include "drives/drive_selection.h"
#include "imagesums/sums_file.h"
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

// " Error writing VELMORAK.SUM".
std::string SumsWriteErrorLine();

// Deletes the image on `drive`, when it is there, and then its lines (a failed write of
// VELMORAK.SUM is told and the operation goes on). The outcome to end with, after
// " Could not delete X:\VELMORAK.DAT" (or .SYS) and a key, when the delete failed, or the
// volume could not record it (its FAT unwritten, the clusters stay taken); the lines are
// then left as they are.
[[nodiscard]] drives::StepEnd DeleteSummedImage(drives::Dialogue& dialogue, drives::DriveLetter drive,
                                                SummedImage image);

// "VELMORAK.SYS and VELMORAK.DAT are of two different backups", without a leading blank.
std::string TwoBackupsLine();
// True when VELMORAK.SUM on `backup` gives the two images the ids of two backups.
[[nodiscard]] bool ImagesOfTwoBackups(drives::DriveLetter backup);
// Says TwoBackupsLine, a result of the operation, when the images are of two backups: a
// compare or a restore of one image goes on, told.
void TellImagesOfTwoBackups(drives::Dialogue& dialogue, drives::DriveLetter backup);

// Before a restore's first write: reads the whole image of the BACKUP drive and checks it
// against its lines. The outcome to end with (Refused), after a beep, one line naming the
// image and the fault and its key, when the image is damaged or cannot be verified (a
// malformed or unreadable sums file); otherwise `unsummed` tells whether it has no lines.
[[nodiscard]] drives::StepEnd CheckImageBeforeRestore(drives::Dialogue& dialogue, drives::DriveLetter backup,
                                                      SummedImage image, bool& unsummed);

// The check itself, nothing shown: Good or Unsummed let the restore go on; any other
// verdict's line refuses the image.
[[nodiscard]] ImageSumsCheck CheckImageBeforeRestore(drives::DriveLetter backup, SummedImage image);

}  // namespace velmorak::imagesums
