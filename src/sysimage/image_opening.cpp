// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/image_opening.h"

#include <string>

#include "drives/image_names.h"

namespace velmorak {

Result<PairedImage, OperationOutcome> OpenPairedSystemImage(Dialogue& dialogue, const DriveId& backup, ImageFile& image,
                                                            const VolumeSession& target) {
    FileHandle handle = 0;
    FileError error = 0;
    FileOpen(SystemImageName(backup.letter), 0, 0, handle, error);
    if (error != 0) return Failure(StopWith(dialogue, Ending::Failed, " Could not open backup file"));
    image.Adopt(handle);
    dialogue.BetweenSteps();

    PairedImage paired = PairSystemImage(image.Handle(), target);
    if (!paired.refusal.empty()) {
        dialogue.Beep();
        for (size_t i = 0; i + 1 < paired.refusal.size(); ++i) dialogue.Say(Severity::Error, paired.refusal[i]);
        return Failure(StopWith(dialogue, Ending::Refused, paired.refusal.back()));
    }
    if (paired.status != 0) {
        if (paired.readError != 0) dialogue.Stop(FileErrorLine(false, paired.readError));
        return Failure(StopWith(dialogue, Ending::Failed, " Could not read backup file"));
    }
    dialogue.BetweenSteps();
    return paired;
}

}  // namespace velmorak
