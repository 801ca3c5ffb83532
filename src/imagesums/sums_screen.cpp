// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_screen.h"

#include "drives/image_file.h"
#include "drives/image_names.h"
#include "imagesums/sums_store.h"

namespace velmorak {

std::string SumsWriteErrorLine() { return " Error writing " + std::string(kSumsFileName); }

StepEnd DeleteSummedImage(Dialogue& dialogue, DriveLetter drive, SummedImage image) {
    const std::string name = image == SummedImage::System ? SystemImageName(drive) : ClusterImageName(drive);
    if (FileExists(name) && FileDelete(name) != 0)
        return StopWith(dialogue, Ending::Failed, " Could not delete " + name);
    if (!DropImageSums(drive, image)) dialogue.Stop(SumsWriteErrorLine());
    return kGoOn;
}

StepEnd CheckImageBeforeRestore(Dialogue& dialogue, DriveLetter backup, SummedImage image, bool& unsummed) {
    const ImageSumsCheck check = CheckImageBeforeRestore(backup, image);
    unsummed = check.Verdict == SumsVerdict::Unsummed;
    if (check.Verdict == SumsVerdict::Good || unsummed) return kGoOn;
    dialogue.Beep();
    // Nothing was written: a damaged image, or one that cannot be verified, is refused.
    return StopWith(dialogue, Ending::Refused, " " + check.Line);
}

ImageSumsCheck CheckImageBeforeRestore(DriveLetter backup, SummedImage image) {
    if (BenchWithoutSums()) return {SumsVerdict::Good, {}};
    return CheckImageFile(backup, image);
}

}  // namespace velmorak
