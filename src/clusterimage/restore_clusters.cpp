// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/restore_clusters.h"

#include <memory>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/image_reading.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/data_area_move.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/restore_marks.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "imagesums/unreadable_lines.h"
#include "imagesums/unreadable_origin.h"
#include "ui/screen_dialogue.h"

namespace velmorak::clusterimage {

namespace {

constexpr std::string_view kHeading = " Restore VELMORAK.DAT from BACKUP drive to clusters on TARGET drive.";
constexpr std::string_view kSuccessLine = " All backed up cluster images restored to the TARGET drive.";
constexpr std::string_view kTargetWriteErrorLine = " Error writing target data area";
constexpr uint32_t kRestoreReserve = 2048;
constexpr std::string_view kAnotherFatLine = " The FAT of the TARGET drive is not the backed up one";

// One run of the restore: the image being read and what its blocks came to.
struct RestoreRun {
    drives::Dialogue& dialogue;
    drives::ImageFile& image;
    drives::TransferBuffer& buffer;
    drives::DriveClaims& claims;
    ImageReading reading{};
    bool unsummed = false;
    int32_t slots = 0;
    int32_t leftOver = 0;
    bool readToEnd = false;
};

// A failed write of the TARGET: the save's line when there is one, the restore's line and
// its key; the restore ends there.
base::OperationOutcome TargetWriteFailed(drives::Dialogue& dialogue, int16_t saveError) {
    if (saveError != 0) dialogue.Stop(ClusterSaveErrorLine(saveError));
    return drives::StopWith(dialogue, base::Ending::Failed, kTargetWriteErrorLine);
}

// Writes one run of a block whose bytes are still in the image, from `blockStart` (the
// file offset of the block's first slot): with the kernel's copy where it can, else read
// into `area` (room for the block) and written with SaveClusters (saveError: its answer).
// False when the image could not be read: the restore ends as after a short block.
bool CopyRunFromImage(RestoreRun& run, int64_t blockStart, const ClusterRun& run_, bool& copying, int16_t& saveError) {
    const ClusterPlacement& placement = run.reading.walk.placement;
    const int64_t runStart = blockStart + static_cast<int64_t>(run_.first_slot - 1) * placement.BytesPerCluster();
    drives::FileSeek(run.image.Handle(), runStart + 1);
    if (copying) {
        const int16_t answer = drives::CopyImageToSectors(run.image.Handle(), run.reading.Target().Name(),
                                                          placement.FirstSector(run_.first_cluster),
                                                          run_.length * placement.sectorsPerCluster);
        if (answer == 0) return true;
        if (answer == drives::kCopyRefused) copying = false;
    }
    const uint32_t bytes = static_cast<uint32_t>(run_.length) * static_cast<uint32_t>(placement.BytesPerCluster());
    const drives::BlockTransfer transfer = drives::ReadFileBlock(run.image.Handle(), run.buffer.Start(), bytes);
    if (transfer.error != 0) {
        const std::string line = drives::FileErrorLine(false, transfer.error);
        run.dialogue.Stop(line);
        run.reading.failure = std::string(drives::OutcomeLine(line));
    }
    if (transfer.done < bytes) return false;
    saveError = SaveClusters(run.reading.TargetVolume(), placement, run.buffer.Start(), 1, run_.length,
                             run_.first_cluster);
    return true;
}

// Key 6 alone onto a volume whose FAT is not the image's puts files back over a volume used
// since (the clusters of the backup, whatever the volume's FAT says): it goes on, told.
void TellAnotherFat(RestoreRun& run) {
    const std::unique_ptr<ClusterWalk> target(new ClusterWalk());
    if (LoadFat(run.reading.TargetVolume(), *target) != 0) return;
    const ClusterWalk& image = run.reading.walk;
    bool same = target->lastUsed == image.lastUsed;
    for (int32_t cluster = 2; same && cluster <= image.lastUsed; ++cluster)
        same = target->bitmap.Test(cluster) == image.bitmap.Test(cluster);
    if (!same) run.dialogue.Say(drives::Severity::Result, kAnotherFatLine);
}

// A damaged image writes nothing: it is read and checked whole before the first write.
drives::StepEnd CheckImage(RestoreRun& run) {
    if (drives::StepEnd end = ImageCanBeRestored(run.dialogue, run.reading)) return end;
    TellAnotherFat(run);
    run.dialogue.BetweenSteps();
    return imagesums::CheckImageBeforeRestore(run.dialogue, run.reading.Backup().letter,
                                              imagesums::SummedImage::Cluster, run.unsummed);
}

// The clusters keep their numbers on a target whose data area starts elsewhere, and so land
// on other sectors: said before the first write, when the backup's system image tells where
// the backed-up volume's data area began.
drives::StepEnd WarnOfMovedDataArea(RestoreRun& run) {
    if (const auto backed_up = drives::BackedUpFirstDataSector(run.reading.Backup().letter)) {
        const std::string line = drives::DataAreaMoveLine(*backed_up,
                                                          run.reading.TargetVolume().layout.FirstDataSector);
        if (!line.empty()) run.dialogue.Warn(line);
    }
    run.dialogue.BetweenSteps();
    return drives::kGoOn;
}

drives::StepEnd SizeBuffer(RestoreRun& run) {
    int32_t slots = drives::kMostTransferRecords;
    uint32_t bufferBytes = 0;
    drives::SizeClusterBuffer(kRestoreReserve, run.buffer, run.reading.bytesPerCluster, slots, bufferBytes);
    if (slots < 1) return drives::StopWith(run.dialogue, base::Ending::Failed, kNoRoomForClustersLine);
    run.slots = slots;
    return drives::kGoOn;
}

// The image block by block onto the clusters its bitmap gives the slots, each run of
// consecutive clusters in one request; what was written is on stable storage at the end.
drives::StepEnd RestoreBlocks(RestoreRun& run, TransferProgress& progress) {
    ImageReading& reading = run.reading;
    const int32_t bytesPerCluster = reading.bytesPerCluster;
    std::vector<int32_t> slotClusters(static_cast<size_t>(run.slots));
    const uint32_t blockBytes = static_cast<uint32_t>(run.slots) * static_cast<uint32_t>(bytesPerCluster);
    // A restore cut off from here on is told to the next run.
    if (const std::string refusal = drives::MarkRestoreStarted(reading.Target(), reading.Backup()); !refusal.empty())
        return drives::StopWith(run.dialogue, base::Ending::Failed, refusal);
    progress.Start(reading.total, reading.bytesPerSector);
    int32_t sectorsDone = 0;
    bool copying = true;  // the kernel may copy the runs from the image to the TARGET
    for (;;) {
        uint32_t got = 0;
        const int64_t blockStart = reading.read;
        if (!ReadImageBlockForTarget(run.dialogue, reading, run.image, copying ? nullptr : run.buffer.Start(),
                                     blockBytes, got))
            break;

        const int32_t clusters = static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerCluster));
        for (int32_t slot = 0; slot < clusters; ++slot) {
            slotClusters[slot] = reading.walk.Next();
            if (slotClusters[slot] == 0) ++run.leftOver;  // the bitmap has no cluster for it
        }
        const bool inBuffer = !copying;
        bool shortRead = false;
        for (const ClusterRun& cluster_run : FormClusterRuns(slotClusters.data(), clusters)) {
            int16_t saveError = 0;
            if (inBuffer) {
                saveError = SaveClusters(reading.TargetVolume(), reading.walk.placement, run.buffer.Start(),
                                         cluster_run.first_slot, cluster_run.length, cluster_run.first_cluster);
            } else if (!CopyRunFromImage(run, blockStart, cluster_run, copying, saveError)) {
                shortRead = true;
                break;
            }
            if (saveError != 0) return TargetWriteFailed(run.dialogue, saveError);
        }
        if (!inBuffer) drives::FileSeek(run.image.Handle(), blockStart + got + 1);
        if (shortRead) break;

        sectorsDone += static_cast<int32_t>(got / static_cast<uint32_t>(reading.bytesPerSector));
        progress.Update(sectorsDone);
        if (!AnotherBlockFollows(reading, got, blockBytes, run.readToEnd)) break;
    }
    // What was written is on the target's stable storage before anything is reported.
    if (drives::FlushSectors(reading.Target().Name()) != 0) return TargetWriteFailed(run.dialogue, 0);
    // Only a restore of the whole image is finished: one cut short stays unfinished.
    if (run.readToEnd && run.leftOver == 0 && reading.failure.empty()) drives::MarkRestoreFinished(reading.Target());
    return drives::kGoOn;
}

// The closing lines, and the question whether the image goes now that it is restored.
base::OperationOutcome Close(RestoreRun& run, TransferProgress& progress) {
    drives::Dialogue& dialogue = run.dialogue;
    const ImageReading& reading = run.reading;
    progress.Finish(kTransferRateLabel);
    run.buffer.Release();
    (void)run.image.Close();  // read only: nothing of the restore depends on its close
    dialogue.Beep();
    dialogue.EndLine();
    const bool restored = run.readToEnd && run.leftOver == 0 && reading.failure.empty();
    base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Failed, reading.failure);
    if (run.readToEnd && run.leftOver == 0) {
        dialogue.Say(drives::Severity::Result, kSuccessLine);
        if (restored)
            outcome = base::MakeOutcome(base::Ending::Succeeded, std::string(drives::OutcomeLine(kSuccessLine)));
    }
    if (run.leftOver != 0) {
        const std::string line = LeftOverSlotsLine(run.leftOver);
        dialogue.Say(drives::Severity::Result, line);
        if (outcome.closing.empty()) outcome.closing = std::string(drives::OutcomeLine(line));
    }
    // Sectors the backup could not read went to the TARGET as the zeros the image holds.
    if (const uint64_t zeros = drives::SectorsIn(
            imagesums::UnreadableOnDrive(reading.Backup().letter, imagesums::SummedImage::Cluster,
                                         static_cast<uint32_t>(std::max(reading.walk.placement.firstDataSector, 0))));
        restored && zeros > 0) {
        const std::string line = imagesums::WrittenAsZerosLine(zeros);
        dialogue.Say(drives::Severity::Result, line);
        outcome.notes.push_back(std::string(drives::OutcomeLine(line)));
    }
    if (run.unsummed) {
        const std::string line = " " + imagesums::UnsummedLine(imagesums::SummedImage::Cluster);
        dialogue.Say(drives::Severity::Result, line);
        outcome.notes.push_back(std::string(drives::OutcomeLine(line)));
    }
    dialogue.EndLine();
    outcome.figures.sectors = reading.total;

    const drives::DriveId& backup = reading.Backup();
    const std::string imageName = drives::ClusterImageName(backup.letter);
    if (!dialogue.AskAtClose(" Delete " + imageName + " (Y/N) ?")) return outcome;
    // The restore is done whatever comes of the delete; a delete that fails is its note.
    dialogue.BetweenSteps();
    if (dialogue.MakeReady(backup)) return outcome;
    if (!run.claims.TryClaim(backup, drives::DriveUse::Write)) {
        dialogue.Stop(drives::InUseLine(backup.letter));
        return outcome;
    }
    dialogue.BetweenSteps();
    if (drives::StepEnd end = imagesums::DeleteSummedImage(dialogue, backup.letter, imagesums::SummedImage::Cluster))
        outcome.notes.push_back(end->closing);
    return outcome;
}

}  // namespace

base::OperationOutcome RestoreClusters(drives::Dialogue& dialogue) {
    drives::DriveClaims claims;
    drives::TransferBuffer buffer;
    drives::ImageFile image;
    dialogue.Begin(kHeading, false);
    return drives::RunOperation(
        dialogue, claims, ImageReadingPlan(drives::DriveUse::Write), [&](drives::StartedOperation& started) {
            // The run holds the image's bitmap: 8 KB, not for the stack.
            const std::unique_ptr<RestoreRun> run(new RestoreRun{dialogue, image, buffer, claims});
            run->reading.start = std::move(started);
            TransferProgress progress(dialogue, kRestoreProgress);
            return drives::RunSteps(dialogue, {
                                                  [&] { return OpenImageForTarget(dialogue, run->reading, image); },
                                                  [&] { return CheckImage(*run); },
                                                  [&] { return WarnOfMovedDataArea(*run); },
                                                  [&] { return SizeBuffer(*run); },
                                                  [&] { return RestoreBlocks(*run, progress); },
                                                  [&] { return drives::StepEnd(Close(*run, progress)); },
                                              });
        });
}

void RestoreClusters() {
    ui::ScreenDialogue dialogue;
    (void)RestoreClusters(dialogue);
}

}  // namespace velmorak::clusterimage
