// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_screen.h"

#include "console/console.h"
#include "imagesums/sums_store.h"

namespace velmorak {

std::string SumsWriteErrorLine() { return " Error writing " + std::string(kSumsFileName); }

void ShowSumsWriteError() {
    platform::Screen().PrintLine(SumsWriteErrorLine());
    platform::WaitKey();
}

void PrintSumsLine(const std::string& line) { platform::Screen().PrintLine(" " + line); }

ImageSumsCheck CheckImageBeforeRestore(DriveLetter backup, SummedImage image) {
    if (BenchWithoutSums()) return {SumsVerdict::Good, {}};
    return CheckImageFile(backup, image);
}

bool RestoreMayUseImage(DriveLetter backup, SummedImage image, bool& unsummed) {
    unsummed = false;
    const ImageSumsCheck check = CheckImageBeforeRestore(backup, image);
    unsummed = check.Verdict == SumsVerdict::Unsummed;
    if (check.Verdict == SumsVerdict::Good || unsummed) return true;
    platform::Beep();
    PrintSumsLine(check.Line);
    platform::WaitKey();
    return false;
}

}  // namespace velmorak
