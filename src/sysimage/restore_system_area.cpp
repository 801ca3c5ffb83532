// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/restore_system_area.h"

#include <cstring>
#include <string>

#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/operation_start.h"
#include "drives/restore_marks.h"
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

constexpr std::string_view kSuccessLine = " All backed up system area sectors restored to the TARGET drive.";
constexpr std::string_view kWriteErrorLine = " Error writing target system area";

// One area of the image as the target receives it: the image's version at the start of a
// zero-filled run of `loadSectors` sectors, of which the target's `targetSectors` are
// written from `firstSector` on.
struct RestoreArea {
    int64_t position = 0;
    uint32_t imageBytes = 0;
    uint32_t firstSector = 0;
    int32_t targetSectors = 0;
    int32_t loadSectors = 0;
    uint8_t* staging = nullptr;
};

// One run of the restore: its drives, file, buffer and the areas staged in it.
struct RestoreRun {
    drives::Dialogue& dialogue;
    drives::DriveClaims& claims;
    drives::StartedOperation start;
    drives::ImageFile& image;
    drives::TransferBuffer& buffer;
    PairedImage paired{};
    bool unsummed = false;
    RestoreArea areas[3] = {};
    int areaCount = 0;
    drives::BootSector restoredBoot{};

    const drives::VolumeSession& Target() const { return start.volume; }
    const drives::DriveId& Backup() const { return start.other; }
    int FatCount() const { return paired.pairing.TargetFatCopies; }
};

drives::StepEnd OpenImage(RestoreRun& run) {
    auto paired = OpenPairedSystemImage(run.dialogue, run.Backup(), run.image, run.Target());
    if (!paired) return paired.error();
    run.paired = std::move(*paired);
    return drives::kGoOn;
}

// A damaged image writes nothing: it is read and checked whole before the first write.
drives::StepEnd CheckSums(RestoreRun& run) {
    return imagesums::CheckImageBeforeRestore(run.dialogue, run.Backup().letter, imagesums::SummedImage::System,
                                              run.unsummed);
}

// FAT copy 1, FAT copy 2 where the target has one, the root, each in its own part of the
// buffer.
drives::StepEnd StageAreas(RestoreRun& run) {
    const AreaPairing& p = run.paired.pairing;
    const int fatCount = run.FatCount();
    run.areas[0] = {p.ImageFat1Position, p.ImageFatBytes,  p.TargetFat1Sector,
                    p.TargetFatSectors,  p.FatLoadSectors, nullptr};
    run.areas[1] = {p.ImageFat2Position, p.ImageFatBytes,  p.TargetFat2Sector,
                    p.TargetFatSectors,  p.FatLoadSectors, nullptr};
    run.areas[2] = {p.ImageRootPosition, p.ImageRootBytes,  p.TargetRootSector,
                    p.TargetRootSectors, p.RootLoadSectors, nullptr};
    if (fatCount == 1) run.areas[1] = run.areas[2];
    run.areaCount = fatCount + 1;
    const int32_t sectorBytes = run.Target().layout.BytesPerSector;
    const int64_t load = int64_t{p.FatLoadSectors} * fatCount + p.RootLoadSectors;
    const bool fits = load <= INT32_MAX && SizeSystemAreaBuffer(run.buffer, static_cast<int32_t>(load), sectorBytes);
    run.dialogue.BetweenSteps();
    if (!fits) return drives::StopWith(run.dialogue, base::Ending::Failed, kSmallBufferLine);
    uint8_t* staging = run.buffer.Start();
    for (int i = 0; i < run.areaCount; ++i) {
        run.areas[i].staging = staging;
        staging += static_cast<size_t>(run.areas[i].loadSectors) * static_cast<size_t>(sectorBytes);
    }
    return drives::kGoOn;
}

// Reads every area of the image before the first sector of the target is written, so that
// a damaged image or a failing read leaves the target untouched, and an image that lies on
// the target itself is read before its volume's system area changes under it.
drives::StepEnd LoadImageAreas(RestoreRun& run) {
    for (int i = 0; i < run.areaCount; ++i) {
        RestoreArea& area = run.areas[i];
        drives::FileSeek(run.image.Handle(), area.position);
        const drives::BlockTransfer read = drives::ReadFileBlock(run.image.Handle(), area.staging, area.imageBytes);
        if (read.error != 0) run.dialogue.Stop(drives::FileErrorLine(false, read.error));
        if (read.error != 0 || read.done < area.imageBytes) {
            return drives::StopWith(run.dialogue, base::Ending::Failed, " Error reading backup system area");
        }
        run.dialogue.BetweenSteps();
    }
    return drives::kGoOn;
}

// Nothing is written when the target cannot hold what the image's FAT and root hold.
drives::StepEnd CheckFit(RestoreRun& run) {
    const fat::BootParameters image = drives::DecodeBootParameters(run.paired.imageBoot);
    const fat::BootParameters& target = run.Target().parameters;
    const int fatCount = run.FatCount();
    ImageArea fats[2];
    for (int i = 0; i < fatCount; ++i) fats[i] = {run.areas[i].staging, run.areas[i].imageBytes};
    const ImageArea root{run.areas[fatCount].staging, run.areas[fatCount].imageBytes};
    const std::string refusal = CheckImageFitsTarget(image, target, fats, fatCount, root);
    if (!refusal.empty()) {
        run.dialogue.Beep();
        return drives::StopWith(run.dialogue, base::Ending::Refused, refusal);
    }
    for (int i = 0; i < fatCount; ++i) {
        TakeTargetMediaByte(run.areas[i].staging, run.areas[i].imageBytes, image, target);
    }
    run.restoredBoot = RestoredBootSector(run.paired.imageBoot, run.Target().boot);
    return drives::kGoOn;
}

// A target whose data area starts elsewhere takes the restore, and is told before the first
// write that its clusters land on other sectors.
drives::StepEnd WarnOfMovedDataArea(RestoreRun& run) {
    if (const std::string line = DataAreaMoveOf(run.paired, run.Target()); !line.empty()) run.dialogue.Warn(line);
    return drives::kGoOn;
}

drives::StepEnd WriteBootSector(RestoreRun& run) {
    if (drives::StepEnd end = run.dialogue.MakeReady(run.Target().drive)) return end;
    run.dialogue.BetweenSteps();
    // A restore cut off from here on is told to the next run.
    if (const std::string refusal = drives::MarkRestoreStarted(run.Target().drive, run.Backup()); !refusal.empty())
        return drives::StopWith(run.dialogue, base::Ending::Failed, refusal);
    if (drives::WriteSectors(run.Target(), run.restoredBoot.bytes.data(), 0, 1) != 0) {
        return drives::StopWith(run.dialogue, base::Ending::Failed, kWriteErrorLine);
    }
    return drives::kGoOn;
}

// The areas, then what was written put on stable storage before success is reported.
drives::StepEnd WriteAreas(RestoreRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    for (int i = 0; i < run.areaCount; ++i) {
        const RestoreArea& area = run.areas[i];
        if (drives::StepEnd end = dialogue.MakeReady(run.Backup())) return end;
        dialogue.BetweenSteps();
        if (drives::StepEnd end = dialogue.MakeReady(run.Target().drive)) return end;
        dialogue.BetweenSteps();
        if (drives::WriteSectors(run.Target(), area.staging, area.firstSector, area.targetSectors) != 0) {
            return drives::StopWith(dialogue, base::Ending::Failed, kWriteErrorLine);
        }
        dialogue.BetweenSteps();
    }
    if (drives::FlushSectors(run.Target().drive.Name()) != 0)
        return drives::StopWith(dialogue, base::Ending::Failed, kWriteErrorLine);
    drives::MarkRestoreFinished(run.Target().drive);
    return drives::kGoOn;
}

// The success line, and the image deleted when the user asks for it. A delete that fails
// is told, and the image that stays keeps its checksum lines.
base::OperationOutcome Close(RestoreRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Succeeded,
                                                       std::string(drives::OutcomeLine(kSuccessLine)));
    outcome.figures.sectors = 1;
    for (int i = 0; i < run.areaCount; ++i) outcome.figures.sectors += run.areas[i].targetSectors;
    outcome.figures.bytes = outcome.figures.sectors * run.Target().layout.BytesPerSector;
    dialogue.Beep();
    dialogue.EndLine();
    dialogue.Say(drives::Severity::Result, kSuccessLine);
    // Sectors the backup could not read went to the TARGET as the zeros the image holds.
    if (const uint64_t zeros = drives::SectorsIn(
            imagesums::UnreadableOnDrive(run.Backup().letter, imagesums::SummedImage::System));
        zeros > 0) {
        const std::string line = imagesums::WrittenAsZerosLine(zeros);
        dialogue.Say(drives::Severity::Result, line);
        outcome.notes.push_back(std::string(drives::OutcomeLine(line)));
    }
    if (run.unsummed) {
        outcome.notes.push_back(imagesums::UnsummedLine(imagesums::SummedImage::System));
        dialogue.Say(drives::Severity::Result, " " + outcome.notes.back());
    }
    run.buffer.Release();
    (void)run.image.Close();  // read only: nothing of the result depends on its close
    dialogue.BetweenSteps();
    dialogue.EndLine();
    const std::string imageName = drives::SystemImageName(run.Backup().letter);
    if (!dialogue.AskYesNo(" Delete " + imageName + " (Y/N) ? ")) return outcome;
    dialogue.BetweenSteps();
    if (dialogue.MakeReady(run.Backup())) return outcome;
    if (!run.claims.TryClaim(run.Backup(), drives::DriveUse::Write)) {
        dialogue.Stop(drives::InUseLine(run.Backup().letter));
        return outcome;
    }
    dialogue.BetweenSteps();
    if (drives::FileDelete(imageName) != 0) {
        const std::string line = " Could not delete " + imageName;
        dialogue.Stop(line);
        outcome.notes.push_back(std::string(drives::OutcomeLine(line)));
        return outcome;
    }
    if (!imagesums::DropImageSums(run.Backup().letter, imagesums::SummedImage::System)) {
        dialogue.Stop(imagesums::SumsWriteErrorLine());
        outcome.notes.push_back(std::string(drives::OutcomeLine(imagesums::SumsWriteErrorLine())));
    }
    return outcome;
}

}  // namespace

namespace {

// The restore, or with `writes` false its checks alone.
base::OperationOutcome RunRestore(drives::Dialogue& dialogue, bool writes) {
    drives::DriveClaims claims;
    drives::TransferBuffer buffer;
    drives::ImageFile image;
    if (writes) dialogue.Begin(" Restore VELMORAK.SYS from BACKUP drive to system area on TARGET drive.", false);
    drives::StartPlan plan{.first = drives::Role::Backup,
                           .firstUse = drives::DriveUse::Read,
                           .second = drives::Role::Target,
                           .secondUse = writes ? drives::DriveUse::Write : drives::DriveUse::Read,
                           .volume = drives::Role::Target};
    return drives::RunOperation(dialogue, claims, plan, [&](drives::StartedOperation& started) {
        RestoreRun run{dialogue, claims, std::move(started), image, buffer};
        // Checked only: ends here, nothing written.
        const auto checkedOnly = [&]() -> drives::StepEnd {
            if (writes) return drives::kGoOn;
            return base::MakeOutcome(base::Ending::Succeeded, "");
        };
        return drives::RunSteps(dialogue, {
                                              [&] { return OpenImage(run); },
                                              [&] { return CheckSums(run); },
                                              [&] { return StageAreas(run); },
                                              [&] { return LoadImageAreas(run); },
                                              [&] { return CheckFit(run); },
                                              checkedOnly,
                                              [&] { return WarnOfMovedDataArea(run); },
                                              [&] { return WriteBootSector(run); },
                                              [&] { return WriteAreas(run); },
                                              [&] { return drives::StepEnd(Close(run)); },
                                          });
    });
}

}  // namespace

base::OperationOutcome RestoreSystemArea(drives::Dialogue& dialogue) { return RunRestore(dialogue, true); }

base::OperationOutcome CheckSystemAreaRestore(drives::Dialogue& dialogue) { return RunRestore(dialogue, false); }

void RestoreSystemArea() {
    ui::ScreenDialogue dialogue;
    (void)RestoreSystemArea(dialogue);
}

}  // namespace velmorak::sysimage
