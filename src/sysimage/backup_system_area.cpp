// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/backup_system_area.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "drives/drive_queries.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/operation_start.h"
#include "drives/session_read_around.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/staged_pair.h"
#include "imagesums/sums_store.h"
#include "imagesums/unreadable_lines.h"
#include "sysimage/area_pairing.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"
#include "sysimage/system_image_places.h"
#include "ui/screen_dialogue.h"

namespace velmorak::sysimage {

namespace {

constexpr std::string_view kSuccessLine = " All sectors backed up.";
constexpr std::string_view kWriteErrorLine = " Error writing backup system file";
constexpr std::string_view kReadErrorLine = " Error reading source system area";
// The largest system area read whole before it is written: 65535 reserved sectors of
// 512 bytes and more than any FAT12/FAT16 volume's FATs and root.
constexpr uint64_t kMostAreaBytes = uint64_t{64} << 20;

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
    drives::SectorSpans unreadable{};     // sectors no read and no other FAT copy gave
    drives::SectorSpans fromOtherCopy{};  // FAT sectors another copy gave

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
    return imagesums::CreateStagedImage(run.dialogue, run.staging, run.Backup().letter, imagesums::SummedImage::System,
                                        run.stagedFile, run.image, run.digest);
}

// The FAT sectors of `area` (the whole system area) that could not be read, taken from
// the other copies where they could.
void MendFats(BackupRun& run, std::vector<uint8_t>& area) {
    const drives::VolumeSession& volume = run.start.volume;
    const auto bytesPerSector = static_cast<uint64_t>(volume.layout.BytesPerSector);
    const uint64_t first = static_cast<uint64_t>(std::max(volume.layout.ReservedSectors, 0));
    const uint64_t length = volume.parameters.SectorsPerFAT;
    const uint64_t copies = volume.parameters.NumberOfFATs;
    if ((first + length * copies) * bytesPerSector > area.size()) return;
    const drives::MendedFat mended = drives::MendFatCopiesInPlace(
        std::span<uint8_t>(area).subspan(static_cast<size_t>(first * bytesPerSector)),
        {static_cast<uint32_t>(first), static_cast<uint32_t>(length), static_cast<uint32_t>(length),
         static_cast<uint32_t>(copies), static_cast<uint32_t>(bytesPerSector)},
        run.unreadable);
    run.unreadable = mended.Unreadable;
    run.fromOtherCopy = mended.TakenFromOther;
}

// Reads the D sectors of the source's system area around their damage, mends the FAT
// copies from each other, and writes the area into the open image, load after load.
// `complete` once all of them reached the file; what stayed unreadable is zeros there.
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
    const uint64_t areaBytes = uint64_t{static_cast<uint32_t>(total)} * static_cast<uint32_t>(sectorBytes);
    if (n < 1 || areaBytes > kMostAreaBytes) {
        Fail(run, kSmallBufferLine);
        return drives::kGoOn;
    }
    std::vector<uint8_t> area(static_cast<size_t>(areaBytes));
    if (drives::StepEnd end = dialogue.MakeReady(run.Source())) {
        run.failure = end->closing;
        return drives::kGoOn;
    }
    dialogue.BetweenSteps();
    const drives::SessionReadAround read = drives::ReadAroundOnDrive(
        volume, 0, static_cast<uint32_t>(total), 1, area, dialogue.Retries(),
        [&](const drives::ReadAroundCounts& counts) { dialogue.CountUnreadable(counts.SectorsUnreadable); });
    run.unreadable = read.read.Unreadable;
    MendFats(run, area);
    // A sector no copy could give is told once, as the read of the area that failed.
    if (!run.unreadable.empty()) dialogue.Stop(kReadErrorLine);
    dialogue.BetweenSteps();

    int32_t copied = 0;
    while (copied < total) {
        n = std::min(n, total - copied);
        bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);
        if (drives::StepEnd end = dialogue.MakeReady(run.Backup())) {
            run.failure = end->closing;
            return drives::kGoOn;
        }
        dialogue.BetweenSteps();
        const uint8_t* from = area.data() + static_cast<size_t>(copied) * static_cast<size_t>(sectorBytes);
        const drives::BlockTransfer written = drives::WriteFileBlock(run.image.Handle(), from, bytes);
        if (written.error != 0) dialogue.Stop(drives::FileErrorLine(true, written.error));
        if (written.error != 0 || written.done < bytes) {
            run.writeFailed = true;
            Fail(run, kWriteErrorLine);
            return drives::kGoOn;
        }
        run.digest.Feed(from, written.done);
        dialogue.BetweenSteps();
        copied += n;
    }
    run.complete = true;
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
    // The image's origin holds the map: the sectors it holds as zeros and the FAT sectors
    // taken from the other copy. An image whose map has no origin to go in has no lines.
    const bool unmapped = (!run.unreadable.empty() || !run.fromOtherCopy.empty()) && !run.identity;
    imagesums::StagedImage staged{unmapped ? imagesums::ImageSums{} : run.digest.Finish(), std::nullopt};
    if (run.identity && !imagesums::BenchWithoutSums())
        staged.Origin = imagesums::ImageOrigin{*run.identity, run.unreadable, run.fromOtherCopy};
    const imagesums::CommitResult committed = imagesums::FinishStagedImage(run.staging, backup,
                                                                           imagesums::SummedImage::System,
                                                                           std::move(staged));
    if (committed == imagesums::CommitResult::Done || committed == imagesums::CommitResult::Unfinished)
        run.stagedFile.Release();
    if (committed == imagesums::CommitResult::Done && !unmapped) return drives::kGoOn;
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
    const uint64_t lost = drives::SectorsIn(run.unreadable);
    const std::string closing = lost == 0 ? std::string(kSuccessLine) : imagesums::BackedUpUnreadableLine(lost);
    dialogue.Beep();
    dialogue.EndLine();
    if (run.complete) dialogue.Say(drives::Severity::Result, closing);
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose(2);
    // An image whose checksums could not be stored is whole, but would restore unverified
    // without anyone being told: the run fails with that reason, as the cluster backup's.
    const base::Ending whole = lost == 0 ? base::Ending::Succeeded : base::Ending::UnreadableKept;
    base::OperationOutcome outcome = run.complete ? base::MakeOutcome(run.summed ? whole : base::Ending::Failed,
                                                                      std::string(drives::OutcomeLine(closing)))
                                                  : base::MakeOutcome(base::Ending::Failed, run.failure);
    outcome.image = std::string(imagesums::SummedImageName(imagesums::SummedImage::System));
    for (const imagesums::PlacedSpan& span : PlaceInSystemImage(run.unreadable, run.start.volume.layout.FirstDataSector,
                                                                run.start.volume.layout.BytesPerSector)) {
        outcome.unreadable.push_back({span.Sectors.First, span.Sectors.Count, span.Image ? span.Image->Offset : 0,
                                      span.Image ? span.Image->Length : 0});
    }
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
