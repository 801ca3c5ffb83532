// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/image_opening.h"

#include <string>

#include "drives/data_area_move.h"
#include "drives/image_names.h"
#include "imagesums/staged_pair.h"

namespace velmorak::sysimage {

// Turns the image on the backup drive into a pairing with the target, or into an outcome already
// told through the dialogue. The file handle goes into the caller's `image` before the pairing is
// tried, so it stays there for later reads after success and is still held there after a refusal.
// DataAreaMoveOf works from the boot sector kept in that pairing and does not read the file again.
base::Result<PairedImage, base::OperationOutcome> OpenPairedSystemImage(drives::Dialogue& dialogue,
                                                                        const drives::DriveId& backup,
                                                                        drives::ImageFile& image,
                                                                        const drives::VolumeSession& target) {
    // A backup cut off after its new pair was decided is finished before its images are read.
    (void)imagesums::FinishDecidedBackup(backup.letter);
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(drives::SystemImageName(backup.letter), 0, 0, handle, error);
    if (error != 0)
        return base::Failure(drives::StopWith(dialogue, base::Ending::Failed, " Could not open backup file"));
    image.Adopt(handle);
    dialogue.BetweenSteps();

    PairedImage paired = PairSystemImage(image.Handle(), target);
    // The last refusal line is kept back for StopWith, which makes it the outcome; of three lines,
    // 0 and 1 are said first.
    if (!paired.refusal.empty()) {
        dialogue.Beep();
        for (size_t i = 0; i + 1 < paired.refusal.size(); ++i) dialogue.Say(drives::Severity::Error, paired.refusal[i]);
        return base::Failure(drives::StopWith(dialogue, base::Ending::Refused, paired.refusal.back()));
    }
    if (paired.status != 0) {
        if (paired.readError != 0) dialogue.Stop(drives::FileErrorLine(false, paired.readError));
        return base::Failure(drives::StopWith(dialogue, base::Ending::Failed, " Could not read backup file"));
    }
    dialogue.BetweenSteps();
    return paired;
}

std::string DataAreaMoveOf(const PairedImage& paired, const drives::VolumeSession& target) {
    // Boot parameters without a pairable geometry also give an empty line, so the caller then
    // shows no warning.
    const auto image = PairableGeometry(drives::DecodeBootParameters(paired.imageBoot));
    if (!image) return {};
    return drives::DataAreaMoveLine(image->first_data_sector, target.layout.FirstDataSector);
}

}  // namespace velmorak::sysimage
