// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_screen.h"

#include "drives/image_file.h"
#include "drives/image_names.h"
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

// Turns the results of the checksum store into what an operation shows and whether it goes on.
// Deleting an image and checking one before a restore both hand back a step end: kGoOn, or a stop
// that carries its message. No state is kept here, so each call that needs VELMORAK.SUM loads it
// again from the drive.
std::string SumsWriteErrorLine() { return " Error writing " + std::string(kSumsFileName); }

drives::StepEnd DeleteSummedImage(drives::Dialogue& dialogue, drives::DriveLetter drive, SummedImage image) {
    const std::string name = image == SummedImage::System ? drives::SystemImageName(drive)
                                                          : drives::ClusterImageName(drive);
    // An image already gone skips the delete but still loses its lines, which would otherwise make
    // a later check report it missing.
    if (drives::FileExists(name) && drives::FileDelete(name) != 0)
        return drives::StopWith(dialogue, base::Ending::Failed, " Could not delete " + name);
    if (!DropImageSums(drive, image)) dialogue.Stop(SumsWriteErrorLine());
    return drives::kGoOn;
}

std::string TwoBackupsLine() { return "VELMORAK.SYS and VELMORAK.DAT are of two different backups"; }

bool ImagesOfTwoBackups(drives::DriveLetter backup) {
    SumsFile file;
    std::string error;
    // An absent, malformed or unreadable file yields false, as does a pair with only one origin.
    return LoadSums(backup, file, error) == SumsLoad::Loaded && IdentifyPair(file) == PairIdentity::Different;
}

void TellImagesOfTwoBackups(drives::Dialogue& dialogue, drives::DriveLetter backup) {
    if (ImagesOfTwoBackups(backup)) dialogue.Say(drives::Severity::Result, " " + TwoBackupsLine());
}

drives::StepEnd CheckImageBeforeRestore(drives::Dialogue& dialogue, drives::DriveLetter backup, SummedImage image,
                                        bool& unsummed) {
    TellImagesOfTwoBackups(dialogue, backup);
    // Two arguments select the silent overload below, so this is no recursion.
    const ImageSumsCheck check = CheckImageBeforeRestore(backup, image);
    // Set before any return: a refused image leaves it false.
    unsummed = check.Verdict == SumsVerdict::Unsummed;
    // Lines of another backup: the image goes on as one without lines, told.
    if (unsummed && !check.Line.empty()) dialogue.Say(drives::Severity::Result, " " + check.Line);
    if (check.Verdict == SumsVerdict::Good || unsummed) return drives::kGoOn;
    dialogue.Beep();
    // Nothing was written: a damaged image, or one that cannot be verified, is refused.
    return drives::StopWith(dialogue, base::Ending::Refused, " " + check.Line);
}

ImageSumsCheck CheckImageBeforeRestore(drives::DriveLetter backup, SummedImage image) {
    // Good with an empty line lets the restore go on without reading the image.
    if (BenchWithoutSums()) return {SumsVerdict::Good, {}};
    return CheckImageFile(backup, image);
}

}  // namespace velmorak::imagesums
