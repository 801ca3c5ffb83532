// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/backup_system_area.h"

#include <algorithm>
#include <string>

#include "drives/drive_queries.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/operation_start.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/staged_pair.h"
#include "imagesums/sums_store.h"
#include "sysimage/area_pairing.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"
#include "ui/screen_dialogue.h"

namespace velmorak::sysimage {

namespace {

constexpr std::string_view kSuccessLine = " All sectors backed up.";
constexpr std::string_view kWriteErrorLine = " Error writing backup system file";

// One run of the backup: its drives, the image, its digest, and how the copy went.
struct BackupRun {
    drives::Dialogue& dialogue;
    drives::StartedOperation start;
    drives::TransferBuffer& buffer;
    drives::ImageFile& image;
    const imagesums::BackupStaging& staging;
    imagesums::StagedFileGuard& stagedFile;
    std::optional<imagesums::BackupIdentity> identity{};
    imagesums::ImageDigest digest{imagesums::SummedImage::System};
    bool complete = false;
    bool writeFailed = false;  // a write to the image failed (and was told)
    bool summed = true;        // the image's checksum lines were stored
    std::string failure{};     // the line that ended the copy
    std::vector<std::string> notes{};

    const drives::DriveId& Source() const { return start.volume.drive; }
    const drives::DriveId& Backup() const { return start.other; }
};

void Fail(BackupRun& run, std::string_view line) {
    run.dialogue.Stop(line);
    run.failure = std::string(drives::OutcomeLine(line));
}

// The layout must be one the compare and the restore can pair before any image on the
// BACKUP drive is deleted or replaced.
drives::StepEnd CheckPairable(drives::Dialogue& dialogue, const drives::VolumeSession& volume) {
    if (PairableLayout(volume.parameters)) return drives::kGoOn;
    dialogue.Beep();
    return drives::StopWith(dialogue, base::Ending::Refused,
                            " SOURCE drive layout cannot be kept in a system image ... type any key to exit");
}

// Nothing is written before the new image is known to fit; a drive backed up alone settles
// what an earlier run left and makes its room itself.
drives::StepEnd PrepareBackup(BackupRun& run) {
    if (drives::StepEnd end = imagesums::RefuseOneVolume(run.dialogue, run.Source(), run.Backup())) return end;
    const drives::DriveLetter backup = run.Backup().letter;
    run.identity = imagesums::StagingIdentity(run.staging, backup, imagesums::SummedImage::System, run.start.volume);
    const drives::VolumeLayout& layout = run.start.volume.layout;
    return imagesums::PrepareForStaging(run.dialogue, run.staging, backup, imagesums::SummedImage::System,
                                        SystemImageBytes(layout), run.start.volume, run.identity);
}

drives::StepEnd CreateImage(BackupRun& run) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileCreate(drives::StagedSystemImageName(run.Backup().letter), 0, handle, error);
    // Written alone, the image goes unless it is committed; in a backup of both images
    // its caller sees to it.
    if (run.staging.Staged == nullptr) run.stagedFile.Watch(drives::StagedSystemImageName(run.Backup().letter));
    if (error != 0) return drives::StopWith(run.dialogue, base::Ending::Failed, " Could not create backup file");
    run.image.Adopt(handle);
    if (imagesums::BenchWithoutSums()) run.digest.SwitchOff();
    return drives::kGoOn;
}

// Copies the D sectors of the source's system area into the open image, load after load.
// `complete` once all of them reached the file.
drives::StepEnd CopySystemArea(BackupRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    const drives::VolumeSession& volume = run.start.volume;
    const int32_t sectorBytes = volume.layout.BytesPerSector;
    const int32_t total = volume.layout.FirstDataSector;  // D
    if (total < 1) return drives::kGoOn;

    int32_t n = std::min(total, drives::kMostTransferRecords);
    uint32_t bytes = 0;
    drives::SizeTransferBuffer(kSystemAreaReserve, run.buffer, sectorBytes, n, bytes);
    dialogue.BetweenSteps();
    if (n < 1) {
        Fail(run, kSmallBufferLine);
        return drives::kGoOn;
    }
    bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);

    uint32_t sector = 0;
    int32_t copied = 0;
    do {
        if (drives::StepEnd end = dialogue.MakeReady(run.Source())) {
            run.failure = end->closing;
            return drives::kGoOn;
        }
        dialogue.BetweenSteps();
        if (drives::ReadSectors(volume, run.buffer.Start(), sector, n) != 0) {
            Fail(run, " Error reading source system area");
            return drives::kGoOn;
        }
        dialogue.BetweenSteps();
        if (drives::StepEnd end = dialogue.MakeReady(run.Backup())) {
            run.failure = end->closing;
            return drives::kGoOn;
        }
        dialogue.BetweenSteps();
        const drives::BlockTransfer written = drives::WriteFileBlock(run.image.Handle(), run.buffer.Start(), bytes);
        if (written.error != 0) dialogue.Stop(drives::FileErrorLine(true, written.error));
        if (written.error != 0 || written.done < bytes) {
            run.writeFailed = true;
            Fail(run, kWriteErrorLine);
            return drives::kGoOn;
        }
        run.digest.Feed(run.buffer.Start(), written.done);
        dialogue.BetweenSteps();
        sector += static_cast<uint32_t>(n);
        copied += n;
        if (n + copied > total) {
            n = total - copied;
            bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);
        }
    } while (n > 0);
    run.complete = copied == total;
    return drives::kGoOn;
}

// The image is whole only once its close has put it on stable storage; only a whole image
// gets its checksum lines.
drives::StepEnd CloseImage(BackupRun& run) {
    run.buffer.Release();
    if (run.image.Close() != 0) {
        if (!run.writeFailed) Fail(run, kWriteErrorLine);
        run.complete = false;
    }
    const drives::DriveLetter backup = run.Backup().letter;
    if (!run.complete) {
        // The old image stays; the new one's part goes.
        if (drives::FileExists(drives::StagedSystemImageName(backup)))
            (void)drives::FileDelete(drives::StagedSystemImageName(backup));
        return drives::kGoOn;
    }
    imagesums::StagedImage staged{run.digest.Finish(), std::nullopt};
    if (run.identity && !imagesums::BenchWithoutSums()) staged.Origin = imagesums::ImageOrigin{*run.identity, {}};
    const imagesums::CommitResult committed = imagesums::FinishStagedImage(run.staging, backup,
                                                                           imagesums::SummedImage::System,
                                                                           std::move(staged));
    if (committed == imagesums::CommitResult::Done || committed == imagesums::CommitResult::Unfinished)
        run.stagedFile.Release();
    if (committed == imagesums::CommitResult::Done) return drives::kGoOn;
    if (committed == imagesums::CommitResult::NotPlaced) {
        Fail(run, " Could not create backup file");
        run.complete = false;
        return drives::kGoOn;
    }
    run.dialogue.Stop(imagesums::SumsWriteErrorLine());
    run.notes.push_back(std::string(drives::OutcomeLine(imagesums::SumsWriteErrorLine())));
    run.summed = false;
    // Not made the drive's image (the old one stands), or not yet with its lines (the next
    // run that settles the drive finishes it): no success.
    if (committed != imagesums::CommitResult::Done) {
        run.complete = false;
        run.failure = run.notes.back();
    }
    return drives::kGoOn;
}

base::OperationOutcome Close(BackupRun& run) {
    drives::Dialogue& dialogue = run.dialogue;
    dialogue.Beep();
    dialogue.EndLine();
    if (run.complete) dialogue.Say(drives::Severity::Result, kSuccessLine);
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose(2);
    // An image whose checksums could not be stored is whole, but would restore unverified
    // without anyone being told: the run fails with that reason, as the cluster backup's.
    base::OperationOutcome outcome = run.complete ? base::MakeOutcome(run.summed ? base::Ending::Succeeded
                                                                                 : base::Ending::Failed,
                                                                      std::string(drives::OutcomeLine(kSuccessLine)))
                                                  : base::MakeOutcome(base::Ending::Failed, run.failure);
    outcome.notes = run.notes;
    if (!run.summed) outcome.reason = run.notes.back();
    outcome.figures.sectors = run.complete ? run.start.volume.layout.FirstDataSector : 0;
    outcome.figures.bytes = outcome.figures.sectors * run.start.volume.layout.BytesPerSector;
    return outcome;
}

}  // namespace

base::OperationOutcome BackupSystemArea(drives::Dialogue& dialogue) { return BackupSystemArea(dialogue, {}); }

base::OperationOutcome BackupSystemArea(drives::Dialogue& dialogue, const imagesums::BackupStaging& staging) {
    drives::DriveClaims claims;
    imagesums::StagedFileGuard stagedFile;  // after the image is closed
    drives::TransferBuffer buffer;
    drives::ImageFile image;
    dialogue.Begin(" Backup system area from SOURCE drive to VELMORAK.SYS on BACKUP drive.", false);
    drives::StartPlan plan{.first = drives::Role::Source,
                           .firstUse = drives::DriveUse::Read,
                           .second = drives::Role::Backup,
                           .secondUse = drives::DriveUse::Write,
                           .volume = drives::Role::Source};
    plan.checkVolume = [&](const drives::VolumeSession& volume) { return CheckPairable(dialogue, volume); };
    return drives::RunOperation(dialogue, claims, plan, [&](drives::StartedOperation& started) {
        BackupRun run{dialogue, std::move(started), buffer, image, staging, stagedFile};
        return drives::RunSteps(dialogue, {
                                              [&] { return PrepareBackup(run); },
                                              [&] { return CreateImage(run); },
                                              [&] { return CopySystemArea(run); },
                                              [&] { return CloseImage(run); },
                                              [&] { return drives::StepEnd(Close(run)); },
                                          });
    });
}

void BackupSystemArea() {
    ui::ScreenDialogue dialogue;
    (void)BackupSystemArea(dialogue);
}

}  // namespace velmorak::sysimage
