// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/compare_system_area.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/number_format.h"
#include "drives/image_file.h"
#include "drives/operation_start.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/sums_store.h"
#include "sysimage/image_opening.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/target_fit.h"
#include "ui/screen_dialogue.h"

namespace velmorak {

namespace {

constexpr std::string_view kMatchLine = " All backed up sector images matched the TARGET drive.";

// One run of the compare: its drives, file, buffers and the count of differing sectors.
struct CompareRun {
    Dialogue& dialogue;
    StartedOperation start;
    ImageFile& image;
    TransferBuffer& imageBuffer;   // buffer I
    TransferBuffer& targetBuffer;  // buffer T
    PairedImage paired{};
    ImageSumsCheck sums{};
    int64_t differing = 0;  // d

    const VolumeSession& Target() const { return start.volume; }
    const DriveId& Backup() const { return start.other; }
};

// Compares one area: `imageBytes` from the image at `position` against `targetSectors`
// sectors from `firstSector` of the target.
StepEnd CompareArea(CompareRun& run, std::string_view label, int64_t position, uint32_t imageBytes,
                    uint32_t firstSector, int32_t targetSectors, bool fatCopy) {
    Dialogue& dialogue = run.dialogue;
    FileSeek(run.image.Handle(), position);
    dialogue.BetweenSteps();
    if (StepEnd end = dialogue.MakeReady(run.Backup())) return end;
    dialogue.BetweenSteps();
    const BlockTransfer read = ReadFileBlock(run.image.Handle(), run.imageBuffer.Start(), imageBytes);
    if (read.error != 0) dialogue.Stop(FileErrorLine(false, read.error));
    if (read.error != 0 || read.done < imageBytes) {
        return StopWith(dialogue, Ending::Failed, " Error reading backup system area");
    }
    if (fatCopy) {
        TakeTargetMediaByte(run.imageBuffer.Start(), imageBytes, DecodeBootParameters(run.paired.imageBoot),
                            run.Target().parameters);
    }
    dialogue.BetweenSteps();
    if (StepEnd end = dialogue.MakeReady(run.Target().drive)) return end;
    dialogue.BetweenSteps();
    if (ReadSectors(run.Target(), run.targetBuffer.Start(), firstSector, targetSectors) != 0) {
        return StopWith(dialogue, Ending::Failed, " Error reading target system area");
    }
    dialogue.BetweenSteps();

    dialogue.Say(Severity::Detail, label);
    const size_t sectorBytes = static_cast<size_t>(run.Target().layout.BytesPerSector);
    std::string imageSector(sectorBytes, '\0');
    std::string targetSector(sectorBytes, '\0');
    for (int32_t i = 1; i <= targetSectors; ++i) {
        dialogue.BetweenSteps();
        FetchBufferRecord(run.imageBuffer.Start(), i, imageSector);
        FetchBufferRecord(run.targetBuffer.Start(), i, targetSector);
        if (imageSector != targetSector) {
            ++run.differing;
            dialogue.Say(Severity::Detail, " Sector: " + ListNumber(i - 1) + " is not the same.");
        }
    }
    return kGoOn;
}

// The image is one block: it is checked whole against its line, its verdict shown with
// the summary.
StepEnd OpenImage(CompareRun& run) {
    auto paired = OpenPairedSystemImage(run.dialogue, run.Backup(), run.image, run.Target());
    if (!paired) return paired.error();
    run.paired = std::move(*paired);
    run.sums = CheckImageFile(run.Backup().letter, SummedImage::System);
    return kGoOn;
}

// The boot sector as the restore would write it: the target's own parameter block is no
// difference. A differing one counts among the differing sectors, so that the summary
// never says that everything matched when it did not.
StepEnd CompareBootSector(CompareRun& run) {
    const size_t sectorBytes = static_cast<size_t>(run.Target().layout.BytesPerSector);
    const BootSector restored = RestoredBootSector(run.paired.imageBoot, run.Target().boot);
    run.dialogue.Say(Severity::Detail, " Comparing BOOT sector image");
    if (std::memcmp(restored.bytes.data(), run.Target().boot.bytes.data(), sectorBytes) != 0) {
        ++run.differing;
        run.dialogue.Say(Severity::Detail, " Boot sectors are not the same");
    }
    return kGoOn;
}

// Both buffers hold the longest area at once.
StepEnd SizeBuffers(CompareRun& run) {
    const AreaPairing& pairing = run.paired.pairing;
    const int32_t load = std::max(pairing.FatLoadSectors, pairing.RootLoadSectors);
    const int32_t sectorBytes = run.Target().layout.BytesPerSector;
    const bool fits = SizeSystemAreaBuffer(run.imageBuffer, load, sectorBytes) &&
                      SizeSystemAreaBuffer(run.targetBuffer, load, sectorBytes);
    run.dialogue.BetweenSteps();
    if (!fits) return StopWith(run.dialogue, Ending::Failed, kSmallBufferLine);
    return kGoOn;
}

// The FAT copies as the restore would write them (the target's media byte first); a
// target with one FAT copy has no second to compare. The buffers are zeroed before the
// root, so that a shorter image version leaves zero bytes after it.
StepEnd CompareAreas(CompareRun& run) {
    const AreaPairing& p = run.paired.pairing;
    if (StepEnd end = CompareArea(run, " Comparing FAT1 image", p.ImageFat1Position, p.ImageFatBytes,
                                  p.TargetFat1Sector, p.TargetFatSectors, true))
        return end;
    if (p.TargetFatCopies == 2) {
        if (StepEnd end = CompareArea(run, " Comparing FAT2 image", p.ImageFat2Position, p.ImageFatBytes,
                                      p.TargetFat2Sector, p.TargetFatSectors, true))
            return end;
    }
    ZeroBuffer(run.imageBuffer);
    ZeroBuffer(run.targetBuffer);
    return CompareArea(run, " Comparing ROOT directory image", p.ImageRootPosition, p.ImageRootBytes,
                       p.TargetRootSector, p.TargetRootSectors, false);
}

OperationOutcome Close(CompareRun& run) {
    Dialogue& dialogue = run.dialogue;
    run.imageBuffer.Release();
    run.targetBuffer.Release();
    (void)run.image.Close();  // read only: nothing of the result depends on its close
    const bool damaged = run.sums.Verdict == SumsVerdict::Damaged;
    OperationOutcome outcome;
    dialogue.Beep();
    dialogue.EndLine();
    if (run.differing != 0) {
        const std::string line = " " + ListNumber(run.differing) + "different sector images were found.";
        dialogue.Say(Severity::Result, line);
        outcome = MakeOutcome(Ending::DifferencesFound, std::string(OutcomeLine(line)));
    } else if (!damaged) {
        dialogue.Say(Severity::Result, kMatchLine);
        outcome = MakeOutcome(Ending::Succeeded, std::string(OutcomeLine(kMatchLine)));
    }
    std::string note;
    if (run.sums.Verdict == SumsVerdict::Unsummed) note = UnsummedLine(SummedImage::System);
    if (!run.sums.Line.empty()) note = run.sums.Line;
    if (!note.empty()) {
        dialogue.Say(Severity::Result, " " + note);
        if (outcome.closing.empty()) {
            outcome.closing = note;
        } else {
            outcome.notes.push_back(note);
        }
    }
    // An image that fails its checksums is no match; one whose check could not be made is
    // an error whatever was compared, as in the cluster compare and verify.
    if (damaged && outcome.ending != Ending::DifferencesFound) outcome.ending = Ending::ImageDamaged;
    if (run.sums.Verdict == SumsVerdict::Unverified) {
        outcome.ending = Ending::Failed;
        outcome.reason = note;
    }
    outcome.figures.sectors = run.paired.pairing.TargetFatSectors * run.paired.pairing.TargetFatCopies +
                              run.paired.pairing.TargetRootSectors + 1;
    outcome.figures.differing = run.differing;
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose();
    return outcome;
}

}  // namespace

OperationOutcome CompareSystemArea(Dialogue& dialogue) {
    DriveClaims claims;
    TransferBuffer imageBuffer;
    TransferBuffer targetBuffer;
    ImageFile image;
    dialogue.Begin(" Compare VELMORAK.SYS on BACKUP drive with system area on TARGET drive.", true);
    StartPlan plan{.first = Role::Backup,
                   .firstUse = DriveUse::Read,
                   .second = Role::Target,
                   .secondUse = DriveUse::Read,
                   .volume = Role::Target};
    return RunOperation(dialogue, claims, plan, [&](StartedOperation& started) {
        CompareRun run{dialogue, std::move(started), image, imageBuffer, targetBuffer};
        return RunSteps(dialogue, {
                                      [&] { return OpenImage(run); },
                                      [&] { return CompareBootSector(run); },
                                      [&] { return SizeBuffers(run); },
                                      [&] { return CompareAreas(run); },
                                      [&] { return StepEnd(Close(run)); },
                                  });
    });
}

void CompareSystemArea() {
    ScreenDialogue dialogue;
    (void)CompareSystemArea(dialogue);
}

}  // namespace velmorak
