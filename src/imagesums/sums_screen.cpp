// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_screen.h"

#include "console/console.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "imagesums/sums_store.h"

namespace velmorak {

std::string SumsWriteErrorLine() { return " Error writing " + std::string(kSumsFileName); }

void ShowSumsWriteError() {
    platform::Screen().PrintLine(SumsWriteErrorLine());
    platform::WaitKey();
}

bool DeleteSummedImage(DriveLetter drive, SummedImage image) {
    const std::string name = image == SummedImage::System ? SystemImageName(drive) : ClusterImageName(drive);
    if (FileExists(name) && FileDelete(name) != 0) {
        platform::Screen().PrintLine(" Could not delete " + name);
        platform::WaitKey();
        return false;
    }
    if (!DropImageSums(drive, image)) ShowSumsWriteError();
    return true;
}

void PrintSumsLine(const std::string& line) { platform::Screen().PrintLine(" " + line); }

bool RestoreMayUseImage(DriveLetter backup, SummedImage image, bool& unsummed) {
    unsummed = false;
    if (BenchWithoutSums()) return true;
    const ImageSumsCheck check = CheckImageFile(backup, image);
    unsummed = check.Verdict == SumsVerdict::Unsummed;
    if (check.Verdict == SumsVerdict::Good || unsummed) return true;
    platform::Beep();
    PrintSumsLine(check.Line);
    platform::WaitKey();
    return false;
}

}  // namespace velmorak
