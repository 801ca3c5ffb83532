// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/backup_clusters.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/image_places.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/drive_queries.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/operation_start.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/digest_feed.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "ui/screen_dialogue.h"

namespace velmorak::clusterimage {

namespace {

constexpr std::string_view kHeading = " Backup clusters from SOURCE drive to VELMORAK.DAT on BACKUP drive.";
constexpr std::string_view kSuccessLine = " All clusters backed up.";
constexpr std::string_view kWriteErrorLine = " Error writing backup data file";
// The image is whole, but the digest could not read the SOURCE's bytes again: it has no
// lines. Told as a failed write of VELMORAK.SUM is.
constexpr std::string_view kReadAgainErrorLine = " Error reading the SOURCE drive again: VELMORAK.DAT has no checksums";
constexpr uint32_t kBackupReserve = 2048;

// One run of the backup: its drives, the walk over the SOURCE, the image and its digest,
// and how the copy went.
struct BackupRun {
    drives::Dialogue& dialogue;
    drives::StartedOperation start;
    drives::TransferBuffer& buffer;
    drives::ImageFile& image;
    const imagesums::BackupStaging& staging;
    imagesums::StagedFileGuard& stagedFile;
    std::optional<imagesums::BackupIdentity> identity{};
    ClusterWalk walk{};
    imagesums::ImageDigest digest{imagesums::SummedImage::Cluster};
    int32_t slots = 0;
    bool complete = false;     // the walk ended with every cluster read and written
    bool writeFailed = false;  // a write to the image failed (and was told)
    std::string failure{};     // the line that ended the copy
    std::vector<std::string> notes{};
    drives::RetryPolicy retries{};
    FatLoad fat{};        // what the FAT copies gave the bitmap
    DamageSeen damage{};  // the source's data sectors that could not be read

    const drives::DriveId& Source() const { return start.volume.drive; }
    const drives::DriveId& Backup() const { return start.other; }
    const drives::VolumeSession& SourceVolume() const { return start.volume; }
};

void Fail(BackupRun& run, std::string_view line) {
    run.dialogue.Stop(line);
    run.failure = std::string(drives::OutcomeLine(line));
}

// Images on the SOURCE drive are the SOURCE's files like any other: read, never deleted.
void TellSourceImages(drives::Dialogue& dialogue, const drives::VolumeSession& source) {
    const drives::DriveLetter letter = source.drive.letter;
    if (!drives::FileExists(drives::SystemImageName(letter)) && !drives::FileExists(drives::ClusterImageName(letter)))
        return;
    dialogue.Say(drives::Severity::Detail,
                 " Images on SOURCE drive " + source.drive.Name() + ": are left there and backed up as files");
}

// Nothing is written before the new image is known to fit; a drive backed up alone settles
// what an earlier run left and makes its room itself.
drives::StepEnd MakeRoom(BackupRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    if (drives::StepEnd end = imagesums::RefuseOneVolume(dialogue, run.Source(), run.Backup())) return end;
    const drives::DriveLetter backup = run.Backup().letter;
    run.identity = imagesums::StagingIdentity(run.staging, backup, imagesums::SummedImage::Cluster, run.SourceVolume());
    const drives::DiskInfo info = drives::GetDiskInfo(backup);
    if (info.SectorsPerCluster == -1) {
        return drives::StopWith(dialogue, base::Ending::Failed,
                                drives::VolumeErrorLine(run.Backup(), {drives::VolumeFailure::NotFormatted, 0}));
    }
    dialogue.BetweenSteps();
    return imagesums::PrepareForStaging(dialogue, run.staging, backup, imagesums::SummedImage::Cluster,
                                        ClusterImageBytes(run.SourceVolume().layout), run.SourceVolume(), run.identity);
}

drives::StepEnd ReadFat(BackupRun& run) {
    run.retries = run.dialogue.Retries();
    run.fat = LoadFatAround(run.SourceVolume(), run.walk, run.retries);
    if (run.fat.status != 0) return drives::StopWith(run.dialogue, base::Ending::Failed, kLoadFatErrorLine);
    return drives::Ready(run.dialogue, run.Backup());
}

// The image and its header block; the image's lines cover it from its first byte.
drives::StepEnd CreateImage(BackupRun& run) {
    if (drives::StepEnd refused = imagesums::CreateStagedImage(run.dialogue, run.staging, run.Backup().letter,
                                                               imagesums::SummedImage::Cluster, run.stagedFile,
                                                               run.image, run.digest))
        return refused;
    run.dialogue.BetweenSteps();
    if (WriteClusterBitmap(run.image.Handle(), run.walk, &run.digest) != 0)
        return drives::StopWith(run.dialogue, base::Ending::Failed, kWriteBitmapErrorLine);
    run.dialogue.BetweenSteps();
    uint32_t bufferBytes = 0;
    run.slots = drives::kMostTransferRecords;
    drives::SizeClusterBuffer(kBackupReserve, run.buffer, run.walk.placement.BytesPerCluster(), run.slots, bufferBytes);
    if (run.slots < 1) return drives::StopWith(run.dialogue, base::Ending::Failed, kNoRoomForClustersLine);
    return drives::kGoOn;
}

// The walk's clusters into the image, block by block: where the kernel can copy the runs
// straight into the image it does (the digest then takes the bytes it copied from the
// volume, on a second thread, while the next block is copied); otherwise, or for a block
// whose copy fails, they pass through the buffer. Gives back whether a read again for the
// digest failed.
bool CopyClusters(BackupRun& run, TransferProgress& progress) {
    drives::Dialogue& dialogue = run.dialogue;
    const int32_t bytesPerCluster = run.walk.placement.BytesPerCluster();
    const drives::VolumeLayout& layout = run.SourceVolume().layout;
    progress.Start(layout.UsedClusters * layout.SectorsPerCluster, run.walk.placement.bytesPerSector);
    int32_t sectorsDone = 0;
    bool clean = true;       // no cluster unreadable, no write failed, no drive lost
    bool exhausted = false;  // the walk over the bitmap ended
    const std::unique_ptr<fat::VolumeDevice> reader = run.digest.IsOn() ? drives::OpenSectorReader(run.Source().Name())
                                                                        : nullptr;
    bool copying = !run.digest.IsOn() || reader != nullptr;
    imagesums::DigestFeed feed(run.digest);
    std::vector<imagesums::CopiedBytes> copiedPieces;
    run.damage.counted = [&](uint64_t sectors) { dialogue.CountUnreadable(sectors + SectorsIn(run.fat.unreadable)); };
    for (;;) {
        dialogue.BetweenSteps();
        if (drives::StepEnd end = dialogue.MakeReady(run.Source())) {
            run.failure = end->closing;
            clean = false;
            break;
        }
        dialogue.BetweenSteps();
        bool ended = false;
        int32_t filled = copying ? CopyClusterSlots(run.SourceVolume(), run.walk, run.image.Handle(), run.slots, ended,
                                                    copying, &copiedPieces)
                                 : -1;
        const bool copied = filled >= 0;
        // A cluster keeps its slot, so that every later slot stays at the position its bit
        // gives it; what could not be read of it is stored as zeros, told once a cluster.
        if (!copied)
            filled = LoadClusterSlotsAround(
                run.SourceVolume(), run.walk, run.buffer.Start(), run.slots, run.retries,
                [&](int32_t, int16_t status) { dialogue.Stop(ClusterLoadErrorLine(status)); }, run.damage, ended);
        dialogue.BetweenSteps();
        if (drives::StepEnd end = dialogue.MakeReady(run.Backup())) {
            run.failure = end->closing;
            clean = false;
            break;
        }
        dialogue.BetweenSteps();
        if (filled > 0) {
            const uint32_t bytes = static_cast<uint32_t>(filled) * static_cast<uint32_t>(bytesPerCluster);
            // The digest takes the blocks in their order, each behind the one before.
            if (copied) {
                if (reader) feed.FeedCopied(*reader, std::move(copiedPieces));
            } else {
                // The digest takes the block while it is written, and has it before the
                // buffer is filled again; an image whose write fails gets no lines, so the
                // bytes asked for are the bytes fed.
                feed.FeedBytes(run.buffer.Start(), bytes);
                const drives::BlockTransfer written = drives::WriteFileBlock(run.image.Handle(), run.buffer.Start(),
                                                                             bytes);
                feed.Wait();
                if (written.error != 0) dialogue.Stop(drives::FileErrorLine(true, written.error));
                if (written.error != 0 || written.done < bytes) {
                    Fail(run, kWriteErrorLine);
                    clean = false;
                    run.writeFailed = true;
                    break;
                }
            }
            sectorsDone += static_cast<int32_t>(bytes / static_cast<uint32_t>(run.walk.placement.bytesPerSector));
        }
        progress.Update(sectorsDone);
        if (ended) {
            exhausted = true;
            break;
        }
    }
    feed.Wait();  // every byte is in the digest before it is finished
    run.complete = exhausted && clean;
    return feed.ReadAgainFailed();
}

// Every source sector the image holds as zeros for want of a read: the FAT's and the
// data area's, merged.
drives::SectorSpans UnreadableOfRun(const BackupRun& run) {
    drives::SectorSpans all = run.fat.unreadable;
    for (const drives::SectorSpan& span : run.damage.unreadable) drives::AddSectorSpan(all, span);
    return all;
}

// The unreadable sectors with the bytes of the image that hold them, for the outcome.
std::vector<base::UnreadableRun> PlacedRuns(const BackupRun& run, const drives::SectorSpans& unreadable) {
    const ClusterPlacement& placement = run.walk.placement;
    const ClusterImageShape shape{static_cast<uint32_t>(placement.firstDataSector), placement.sectorsPerCluster,
                                  placement.bytesPerSector, ImageHeaderBytes(placement.sectorsPerCluster)};
    std::vector<base::UnreadableRun> runs;
    for (const imagesums::PlacedSpan& span :
         PlaceInClusterImage(ListClusterSlotOrder(run.walk.bitmap, run.walk.lastUsed), shape, unreadable)) {
        base::UnreadableRun placed{span.Sectors.First, span.Sectors.Count, 0, 0};
        if (span.Image) {
            placed.image_offset = span.Image->Offset;
            placed.image_bytes = span.Image->Length;
        }
        runs.push_back(placed);
    }
    return runs;
}

// Closing puts the image on stable storage before success is reported; only an image that
// was backed up whole gets its lines. An image without them is no success. Sectors that
// could not be read are zeros in it and named in its lines: the backup is whole but no
// success.
base::OperationOutcome Close(BackupRun& run, TransferProgress& progress, bool readAgainFailed) {
    drives::Dialogue& dialogue = run.dialogue;
    progress.Finish(kTransferRateLabel);
    run.buffer.Release();
    if (run.image.Close() != 0) {
        if (!run.writeFailed) Fail(run, kWriteErrorLine);
        run.complete = false;
    }
    bool summed = true;
    const drives::SectorSpans unreadable = UnreadableOfRun(run);
    const drives::DriveLetter backup = run.Backup().letter;
    if (run.complete) {
        // An image whose digest could not read the SOURCE again has no lines. Its origin
        // holds the map: what the image holds as zeros, and the FAT sectors the bitmap took
        // from the other copy; an image whose map has no origin to go in has no lines either.
        const bool mapped = !unreadable.empty() || !run.fat.takenFromOther.empty();
        const bool unmapped = mapped && !run.identity;
        imagesums::StagedImage staged{readAgainFailed || unmapped ? imagesums::ImageSums{} : run.digest.Finish(),
                                      std::nullopt};
        if (run.identity && !imagesums::BenchWithoutSums())
            staged.Origin = imagesums::ImageOrigin{*run.identity, unreadable, run.fat.takenFromOther};
        std::string sumsError;
        if (readAgainFailed) sumsError = kReadAgainErrorLine;
        const imagesums::CommitResult committed = imagesums::FinishStagedImage(run.staging, backup,
                                                                               imagesums::SummedImage::Cluster,
                                                                               std::move(staged));
        if (committed == imagesums::CommitResult::Done || committed == imagesums::CommitResult::Unfinished)
            run.stagedFile.Release();
        if (committed == imagesums::CommitResult::NotPlaced) {
            Fail(run, " Could not create backup file");
            run.complete = false;
        } else if (committed != imagesums::CommitResult::Done || unmapped) {
            sumsError = imagesums::SumsWriteErrorLine();
        }
        // Not made the drive's image (the old one stands), or not yet with its lines (the
        // next run that settles the drive finishes it): no success.
        if (committed != imagesums::CommitResult::Done && committed != imagesums::CommitResult::NotPlaced) {
            run.complete = false;
            run.failure = std::string(drives::OutcomeLine(sumsError));
        }
        if (!sumsError.empty()) {
            dialogue.Stop(sumsError);
            run.notes.push_back(std::string(drives::OutcomeLine(sumsError)));
            summed = false;
        }
    } else if (drives::FileExists(drives::StagedClusterImageName(backup))) {
        // The old image stays; the new one's part goes.
        (void)drives::FileDelete(drives::StagedClusterImageName(backup));
    }
    const std::string closing = unreadable.empty() ? std::string(kSuccessLine)
                                                   : imagesums::BackedUpUnreadableLine(drives::SectorsIn(unreadable));
    dialogue.Beep();
    dialogue.EndLine();
    if (run.complete) dialogue.Say(drives::Severity::Result, closing);
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose();
    const base::Ending whole = unreadable.empty() ? base::Ending::Succeeded : base::Ending::UnreadableKept;
    base::OperationOutcome outcome = run.complete ? base::MakeOutcome(summed ? whole : base::Ending::Failed,
                                                                      std::string(drives::OutcomeLine(closing)))
                                                  : base::MakeOutcome(base::Ending::Failed, run.failure);
    outcome.image = std::string(imagesums::SummedImageName(imagesums::SummedImage::Cluster));
    outcome.unreadable = PlacedRuns(run, unreadable);
    outcome.notes = run.notes;
    if (!summed) outcome.reason = run.notes.back();
    const drives::VolumeLayout& layout = run.SourceVolume().layout;
    if (run.complete) {
        outcome.figures.clusters = layout.UsedClusters;
        outcome.figures.sectors = int64_t{layout.UsedClusters} * layout.SectorsPerCluster;
        outcome.figures.bytes = outcome.figures.sectors * layout.BytesPerSector;
    }
    return outcome;
}

}  // namespace

int64_t ClusterImageBytes(const drives::VolumeLayout& layout) {
    return ImageHeaderBytes(layout.SectorsPerCluster) + int64_t{layout.UsedClusters} * layout.BytesPerCluster;
}

base::OperationOutcome BackupClusters(drives::Dialogue& dialogue) { return BackupClusters(dialogue, {}); }

base::OperationOutcome BackupClusters(drives::Dialogue& dialogue, const imagesums::BackupStaging& staging) {
    drives::DriveClaims claims;
    imagesums::StagedFileGuard stagedFile;  // after the image is closed
    drives::TransferBuffer buffer;
    drives::ImageFile image;
    dialogue.Begin(kHeading, false);
    // The SOURCE drive is only read; its images are told before the BACKUP drive is made
    // ready (one floppy drive may hold both disks in turn).
    drives::StartPlan plan{.first = drives::Role::Source,
                           .firstUse = drives::DriveUse::Read,
                           .second = drives::Role::Backup,
                           .secondUse = drives::DriveUse::Write,
                           .volume = drives::Role::Source,
                           .readySecondFirst = false};
    plan.checkVolume = [&](const drives::VolumeSession& source) {
        TellSourceImages(dialogue, source);
        return drives::kGoOn;
    };
    return drives::RunOperation(dialogue, claims, plan, [&](drives::StartedOperation& started) {
        // The run holds the walk's bitmap: 8 KB, not for the stack.
        const std::unique_ptr<BackupRun> run(
            new BackupRun{dialogue, std::move(started), buffer, image, staging, stagedFile});
        TransferProgress progress(dialogue, kBackupProgress);
        bool readAgainFailed = false;
        return drives::RunSteps(dialogue, {
                                              [&] { return MakeRoom(*run); },
                                              [&] { return ReadFat(*run); },
                                              [&] { return CreateImage(*run); },
                                              [&] {
                                                  readAgainFailed = CopyClusters(*run, progress);
                                                  return drives::kGoOn;
                                              },
                                              [&] { return drives::StepEnd(Close(*run, progress, readAgainFailed)); },
                                          });
    });
}

void BackupClusters() {
    ui::ScreenDialogue dialogue;
    (void)BackupClusters(dialogue);
}

}  // namespace velmorak::clusterimage
