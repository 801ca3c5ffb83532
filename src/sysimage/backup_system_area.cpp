// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/backup_system_area.h"

#include <algorithm>
#include <string>

#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/operation_start.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "sysimage/area_pairing.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"
#include "ui/screen_dialogue.h"

namespace velmorak {

namespace {

constexpr std::string_view kSuccessLine = " All sectors backed up.";
constexpr std::string_view kWriteErrorLine = " Error writing backup system file";

// One run of the backup: its drives, the image, its digest, and how the copy went.
struct BackupRun {
    Dialogue& dialogue;
    StartedOperation start;
    TransferBuffer& buffer;
    ImageFile& image;
    ImageDigest digest{SummedImage::System};
    bool complete = false;
    bool writeFailed = false;  // a write to the image failed (and was told)
    bool summed = true;        // the image's checksum lines were stored
    std::string failure{};     // the line that ended the copy
    std::vector<std::string> notes{};

    const DriveId& Source() const { return start.volume.drive; }
    const DriveId& Backup() const { return start.other; }
};

void Fail(BackupRun& run, std::string_view line) {
    run.dialogue.Stop(line);
    run.failure = std::string(OutcomeLine(line));
}

// Deletes `name` when it is there. The error line when the delete failed.
StepEnd DeleteIfPresent(BackupRun& run, const std::string& name) {
    if (!FileExists(name)) return kGoOn;
    run.dialogue.BetweenSteps();
    if (FileDelete(name) == 0) return kGoOn;
    return StopWith(run.dialogue, Ending::Failed, " Could not delete " + name);
}

// An image that is replaced or deleted takes its checksums with it.
void DropLines(BackupRun& run, SummedImage image) {
    if (!DropImageSums(run.Backup().letter, image)) run.dialogue.Stop(SumsWriteErrorLine());
}

// The layout must be one the compare and the restore can pair before any image on the
// BACKUP drive is deleted or replaced.
StepEnd CheckPairable(Dialogue& dialogue, const VolumeSession& volume) {
    if (PairableLayout(volume.parameters)) return kGoOn;
    dialogue.Beep();
    return StopWith(dialogue, Ending::Refused,
                    " SOURCE drive layout cannot be kept in a system image ... type any key to exit");
}

// The image replaces both images of a drive that backs itself up; the old image's lines go
// before it is replaced, so that an image whose backup fails has none.
StepEnd ClearOldImages(BackupRun& run) {
    const DriveLetter backup = run.Backup().letter;
    if (run.Source().letter == backup) {
        if (StepEnd end = DeleteIfPresent(run, ClusterImageName(backup))) return end;
        DropLines(run, SummedImage::Cluster);
        run.dialogue.BetweenSteps();
        if (StepEnd end = DeleteIfPresent(run, SystemImageName(backup))) return end;
        run.dialogue.BetweenSteps();
    }
    DropLines(run, SummedImage::System);
    return kGoOn;
}

StepEnd CreateImage(BackupRun& run) {
    FileHandle handle = 0;
    FileError error = 0;
    FileCreate(SystemImageName(run.Backup().letter), 0, handle, error);
    if (error != 0) return StopWith(run.dialogue, Ending::Failed, " Could not create backup file");
    run.image.Adopt(handle);
    if (BenchWithoutSums()) run.digest.SwitchOff();
    return kGoOn;
}

// Copies the D sectors of the source's system area into the open image, load after load.
// `complete` once all of them reached the file.
StepEnd CopySystemArea(BackupRun& run) {
    Dialogue& dialogue = run.dialogue;
    const VolumeSession& volume = run.start.volume;
    const int32_t sectorBytes = volume.layout.BytesPerSector;
    const int32_t total = volume.layout.FirstDataSector;  // D
    if (total < 1) return kGoOn;

    int32_t n = std::min(total, kMostTransferRecords);
    uint32_t bytes = 0;
    SizeTransferBuffer(kSystemAreaReserve, run.buffer, sectorBytes, n, bytes);
    dialogue.BetweenSteps();
    if (n < 1) {
        Fail(run, kSmallBufferLine);
        return kGoOn;
    }
    bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);

    uint32_t sector = 0;
    int32_t copied = 0;
    do {
        if (StepEnd end = dialogue.MakeReady(run.Source())) {
            run.failure = end->closing;
            return kGoOn;
        }
        dialogue.BetweenSteps();
        if (ReadSectors(volume, run.buffer.Start(), sector, n) != 0) {
            Fail(run, " Error reading source system area");
            return kGoOn;
        }
        dialogue.BetweenSteps();
        if (StepEnd end = dialogue.MakeReady(run.Backup())) {
            run.failure = end->closing;
            return kGoOn;
        }
        dialogue.BetweenSteps();
        const BlockTransfer written = WriteFileBlock(run.image.Handle(), run.buffer.Start(), bytes);
        if (written.error != 0) dialogue.Stop(FileErrorLine(true, written.error));
        if (written.error != 0 || written.done < bytes) {
            run.writeFailed = true;
            Fail(run, kWriteErrorLine);
            return kGoOn;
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
    return kGoOn;
}

// The image is whole only once its close has put it on stable storage; only a whole image
// gets its checksum lines.
StepEnd CloseImage(BackupRun& run) {
    run.buffer.Release();
    if (run.image.Close() != 0) {
        if (!run.writeFailed) Fail(run, kWriteErrorLine);
        run.complete = false;
    }
    if (run.complete && !StoreImageSums(run.Backup().letter, SummedImage::System, run.digest.Finish())) {
        run.dialogue.Stop(SumsWriteErrorLine());
        run.notes.push_back(std::string(OutcomeLine(SumsWriteErrorLine())));
        run.summed = false;
    }
    return kGoOn;
}

OperationOutcome Close(BackupRun& run) {
    Dialogue& dialogue = run.dialogue;
    dialogue.Beep();
    dialogue.EndLine();
    if (run.complete) dialogue.Say(Severity::Result, kSuccessLine);
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose(2);
    // An image whose checksums could not be stored is whole, but would restore unverified
    // without anyone being told: the run fails with that reason, as the cluster backup's.
    OperationOutcome outcome = run.complete ? MakeOutcome(run.summed ? Ending::Succeeded : Ending::Failed,
                                                          std::string(OutcomeLine(kSuccessLine)))
                                            : MakeOutcome(Ending::Failed, run.failure);
    outcome.notes = run.notes;
    if (!run.summed) outcome.reason = run.notes.back();
    outcome.figures.sectors = run.complete ? run.start.volume.layout.FirstDataSector : 0;
    outcome.figures.bytes = outcome.figures.sectors * run.start.volume.layout.BytesPerSector;
    return outcome;
}

}  // namespace

OperationOutcome BackupSystemArea(Dialogue& dialogue) {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    dialogue.Begin(" Backup system area from SOURCE drive to VELMORAK.SYS on BACKUP drive.", false);
    StartPlan plan{.first = Role::Source,
                   .firstUse = DriveUse::Read,
                   .second = Role::Backup,
                   .secondUse = DriveUse::Write,
                   .volume = Role::Source};
    plan.checkVolume = [&](const VolumeSession& volume) { return CheckPairable(dialogue, volume); };
    return RunOperation(dialogue, claims, plan, [&](StartedOperation& started) {
        BackupRun run{dialogue, std::move(started), buffer, image};
        return RunSteps(dialogue, {
                                      [&] { return ClearOldImages(run); },
                                      [&] { return CreateImage(run); },
                                      [&] { return CopySystemArea(run); },
                                      [&] { return CloseImage(run); },
                                      [&] { return StepEnd(Close(run)); },
                                  });
    });
}

void BackupSystemArea() {
    ScreenDialogue dialogue;
    (void)BackupSystemArea(dialogue);
}

}  // namespace velmorak
