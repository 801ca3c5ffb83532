// SPDX-License-Identifier: GPL-3.0-or-later
// What the operations show about VELMORAK.SUM: its write failing, and the check of an
// image before a restore writes anything.
#pragma once

#include <string>

#include "drives/drive_selection.h"
#include "imagesums/sums_file.h"
#include "imagesums/sums_store.h"

namespace velmorak {

// " Error writing VELMORAK.SUM" and a key.
void ShowSumsWriteError();
// " Error writing VELMORAK.SUM": the line alone.
std::string SumsWriteErrorLine();

// `line` with a leading blank, on a line of its own.
void PrintSumsLine(const std::string& line);

// Before a restore's first write: reads the whole image of the BACKUP drive and checks it
// against its lines. False, after one line naming the image and the fault and a key, when
// the image is damaged or cannot be verified (a malformed or unreadable sums file);
// otherwise true, with `unsummed` telling whether the image has no lines.
bool RestoreMayUseImage(DriveLetter backup, SummedImage image, bool& unsummed);
// The check itself, nothing shown: Good or Unsummed let the restore go on; any other
// verdict's line refuses the image.
ImageSumsCheck CheckImageBeforeRestore(DriveLetter backup, SummedImage image);

}  // namespace velmorak
