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
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "imagesums/unreadable_lines.h"
#include "imagesums/unreadable_origin.h"
#include "sysimage/image_opening.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/target_fit.h"
#include "ui/screen_dialogue.h"

namespace velmorak::sysimage {

namespace {

constexpr std::string_view kMatchLine = " All backed up sector images matched the TARGET drive.";
// The width of the lines that list the sectors unreadable at backup.
constexpr size_t kListWidth = 78;

// One run of the compare: its drives, file, buffers and the count of differing sectors.
struct CompareRun {
    drives::Dialogue& dialogue;
    drives::StartedOperation start;
    drives::ImageFile& image;
    drives::TransferBuffer& imageBuffer;   // buffer I
    drives::TransferBuffer& targetBuffer;  // buffer T
    PairedImage paired{};
    imagesums::ImageSumsCheck sums{};
    int64_t differing = 0;             // d
    drives::SectorSpans unreadable{};  // source sectors the image holds as zeros for a failed read

    const drives::VolumeSession& Target() const { return start.volume; }
    const drives::DriveId& Backup() const { return start.other; }
};

// Compares one area: `imageBytes` from the image at `position` against `targetSectors`
// sectors from `firstSector` of the target.
drives::StepEnd CompareArea(CompareRun& run, std::string_view label, int64_t position, uint32_t imageBytes,
                            uint32_t firstSector, int32_t targetSectors, bool fatCopy) {
    drives::Dialogue& dialogue = run.dialogue;
    drives::FileSeek(run.image.Handle(), position);
    dialogue.BetweenSteps();
    if (drives::StepEnd end = dialogue.MakeReady(run.Backup())) return end;
    dialogue.BetweenSteps();
    const drives::BlockTransfer read = drives::ReadFileBlock(run.image.Handle(), run.imageBuffer.Start(), imageBytes);
    if (read.error != 0) dialogue.Stop(drives::FileErrorLine(false, read.error));
    if (read.error != 0 || read.done < imageBytes) {
        return drives::StopWith(dialogue, base::Ending::Failed, " Error reading backup system area");
    }
    if (fatCopy) {
        TakeTargetMediaByte(run.imageBuffer.Start(), imageBytes, drives::DecodeBootParameters(run.paired.imageBoot),
                            run.Target().parameters);
    }
    dialogue.BetweenSteps();
    if (drives::StepEnd end = dialogue.MakeReady(run.Target().drive)) return end;
    dialogue.BetweenSteps();
    if (drives::ReadSectors(run.Target(), run.targetBuffer.Start(), firstSector, targetSectors) != 0) {
        return drives::StopWith(dialogue, base::Ending::Failed, " Error reading target system area");
    }
    dialogue.BetweenSteps();

    dialogue.Say(drives::Severity::Detail, label);
    const size_t sectorBytes = static_cast<size_t>(run.Target().layout.BytesPerSector);
    std::string imageSector(sectorBytes, '\0');
    std::string targetSector(sectorBytes, '\0');
    // The image's sector i of the area is the source's sector `firstImageSector` + i - 1.
    const int64_t imageSectorBytes = drives::DecodeBootParameters(run.paired.imageBoot).BytesPerSector;
    const int64_t firstImageSector = imageSectorBytes > 0 ? (position - 1) / imageSectorBytes : 0;
    for (int32_t i = 1; i <= targetSectors; ++i) {
        dialogue.BetweenSteps();
        const int64_t source = firstImageSector + i - 1;
        if (source <= UINT32_MAX && drives::SpansHold(run.unreadable, static_cast<uint32_t>(source))) continue;
        drives::FetchBufferRecord(run.imageBuffer.Start(), i, imageSector);
        drives::FetchBufferRecord(run.targetBuffer.Start(), i, targetSector);
        if (imageSector != targetSector) {
            ++run.differing;
            dialogue.Say(drives::Severity::Detail, " Sector: " + console::ListNumber(i - 1) + " is not the same.");
        }
    }
    return drives::kGoOn;
}

// The image is one block: it is checked whole against its line, its verdict shown with
// the summary.
drives::StepEnd OpenImage(CompareRun& run) {
    auto paired = OpenPairedSystemImage(run.dialogue, run.Backup(), run.image, run.Target());
    if (!paired) return paired.error();
    run.paired = std::move(*paired);
    run.sums = imagesums::CheckImageFile(run.Backup().letter, imagesums::SummedImage::System);
    imagesums::TellImagesOfTwoBackups(run.dialogue, run.Backup().letter);
    imagesums::SumsFile file;
    std::string error;
    if (imagesums::LoadSums(run.Backup().letter, file, error) == imagesums::SumsLoad::Loaded)
        run.unreadable = imagesums::UnreadableOf(file, imagesums::SummedImage::System);
    return drives::kGoOn;
}

// The boot sector as the restore would write it: the target's own parameter block is no
// difference. A differing one counts among the differing sectors, so that the summary
// never says that everything matched when it did not.
drives::StepEnd CompareBootSector(CompareRun& run) {
    const size_t sectorBytes = static_cast<size_t>(run.Target().layout.BytesPerSector);
    const drives::BootSector restored = RestoredBootSector(run.paired.imageBoot, run.Target().boot);
    run.dialogue.Say(drives::Severity::Detail, " Comparing BOOT sector image");

    if (std::memcmp(restored.bytes.data(), run.Target().boot.bytes.data(), sectorBytes) != 0) {
        ++run.differing;
        run.dialogue.Say(drives::Severity::Detail, " Boot sectors are not the same");
    }
    // A target whose data area starts elsewhere matches, and its clusters are not where
    // they were.
    if (const std::string line = DataAreaMoveOf(run.paired, run.Target()); !line.empty()) run.dialogue.Warn(line);
    return drives::kGoOn;
}

// Both buffers hold the longest area at once.
drives::StepEnd SizeBuffers(CompareRun& run) {
    const AreaPairing& pairing = run.paired.pairing;
    const int32_t load = std::max(pairing.FatLoadSectors, pairing.RootLoadSectors);
    const int32_t sectorBytes = run.Target().layout.BytesPerSector;
    const bool fits = SizeSystemAreaBuffer(run.imageBuffer, load, sectorBytes) &&
                      SizeSystemAreaBuffer(run.targetBuffer, load, sectorBytes);
    run.dialogue.BetweenSteps();
    if (!fits) return drives::StopWith(run.dialogue, base::Ending::Failed, kSmallBufferLine);
    return drives::kGoOn;
}

// The FAT copies as the restore would write them (the target's media byte first); a
// target with one FAT copy has no second to compare. The buffers are zeroed before the
// root, so that a shorter image version leaves zero bytes after it.
drives::StepEnd CompareAreas(CompareRun& run) {
    const AreaPairing& p = run.paired.pairing;
    if (drives::StepEnd end = CompareArea(run, " Comparing FAT1 image", p.ImageFat1Position, p.ImageFatBytes,
                                          p.TargetFat1Sector, p.TargetFatSectors, true))
        return end;
    if (p.TargetFatCopies == 2) {
        if (drives::StepEnd end = CompareArea(run, " Comparing FAT2 image", p.ImageFat2Position, p.ImageFatBytes,
                                              p.TargetFat2Sector, p.TargetFatSectors, true))
            return end;
    }
    ZeroBuffer(run.imageBuffer);
    ZeroBuffer(run.targetBuffer);
    return CompareArea(run, " Comparing ROOT directory image", p.ImageRootPosition, p.ImageRootBytes,
                       p.TargetRootSector, p.TargetRootSectors, false);
}

base::OperationOutcome Close(CompareRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    run.imageBuffer.Release();
    run.targetBuffer.Release();
    (void)run.image.Close();  // read only: nothing of the result depends on its close
    const bool damaged = run.sums.Verdict == imagesums::SumsVerdict::Damaged;
    base::OperationOutcome outcome;
    dialogue.Beep();
    dialogue.EndLine();
    if (run.differing != 0) {
        const std::string line = " " + console::ListNumber(run.differing) + "different sector images were found.";
        dialogue.Say(drives::Severity::Result, line);
        outcome = base::MakeOutcome(base::Ending::DifferencesFound, std::string(drives::OutcomeLine(line)));
    } else if (!damaged) {
        dialogue.Say(drives::Severity::Result, kMatchLine);
        outcome = base::MakeOutcome(base::Ending::Succeeded, std::string(drives::OutcomeLine(kMatchLine)));
    }
    for (const std::string& line : imagesums::UnreadableNotComparedLines(run.unreadable, kListWidth)) {
        dialogue.Say(drives::Severity::Result, line);
        outcome.notes.push_back(std::string(drives::OutcomeLine(line)));
    }
    std::string note;
    if (run.sums.Verdict == imagesums::SumsVerdict::Unsummed)
        note = imagesums::UnsummedLine(imagesums::SummedImage::System);
    if (!run.sums.Line.empty()) note = run.sums.Line;
    if (!note.empty()) {
        dialogue.Say(drives::Severity::Result, " " + note);
        if (outcome.closing.empty()) {
            outcome.closing = note;
        } else {
            outcome.notes.push_back(note);
        }
    }
    // An image that fails its checksums is no match; one whose check could not be made is
    // an error whatever was compared, as in the cluster compare and verify.
    if (damaged && outcome.ending != base::Ending::DifferencesFound) outcome.ending = base::Ending::ImageDamaged;
    if (run.sums.Verdict == imagesums::SumsVerdict::Unverified) {
        outcome.ending = base::Ending::Failed;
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

base::OperationOutcome CompareSystemArea(drives::Dialogue& dialogue) {
    drives::DriveClaims claims;
    drives::TransferBuffer imageBuffer;
    drives::TransferBuffer targetBuffer;
    drives::ImageFile image;
    dialogue.Begin(" Compare VELMORAK.SYS on BACKUP drive with system area on TARGET drive.", true);
    drives::StartPlan plan{.first = drives::Role::Backup,
                           .firstUse = drives::DriveUse::Read,
                           .second = drives::Role::Target,
                           .secondUse = drives::DriveUse::Read,
                           .volume = drives::Role::Target};
    return drives::RunOperation(dialogue, claims, plan, [&](drives::StartedOperation& started) {
        CompareRun run{dialogue, std::move(started), image, imageBuffer, targetBuffer};
        return drives::RunSteps(dialogue, {
                                              [&] { return OpenImage(run); },
                                              [&] { return CompareBootSector(run); },
                                              [&] { return SizeBuffers(run); },
                                              [&] { return CompareAreas(run); },
                                              [&] { return drives::StepEnd(Close(run)); },
                                          });
    });
}

void CompareSystemArea() {
    ui::ScreenDialogue dialogue;
    (void)CompareSystemArea(dialogue);
}

}  // namespace velmorak::sysimage
