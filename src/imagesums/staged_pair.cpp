// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/staged_pair.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "drives/drive_queries.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "fat/little_endian.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

namespace {

// The new sums file while it is written, and once it is whole (the new pair decided).
constexpr std::string_view kStagedSumsFile = ":\\VELMORAK.$SU";
// That this name exists is the whole record of the decision: with it, the staged images are moved
// into place; without it, SettleStagedImages deletes them.
constexpr std::string_view kCommittedSumsFile = ":\\VELMORAK.$CS";

// The one error of the rename probe in CommitStagedImages that does no harm: the final name is
// still free.
constexpr drives::FileError kFileNotFound = 2;

// When this run of the program began: an image written since is one of its backups.
const int64_t kRunStarted = static_cast<int64_t>(std::time(nullptr));

std::string OnDrive(drives::DriveLetter letter, std::string_view name) {
    return std::string(1, letter) + std::string(name);
}

// The file's length; -1 when it is absent or cannot be opened.
int64_t FileBytes(const std::string& name) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(name, 0, 0, handle, error);
    if (error != 0) return -1;
    drives::ImageFile file;
    file.Adopt(handle);
    int64_t size = -1;
    drives::FileSize(handle, size);
    return size;
}

// The result of the delete is dropped, so a caller that depends on the file being gone must look
// again, as SettleStagedImages does.
void RemoveIfPresent(const std::string& name) {
    if (drives::FileExists(name)) (void)drives::FileDelete(name);
}

// Step 4: the renames left, in their order. True when all were made.
bool FinishCommit(drives::DriveLetter letter) {
    // This can be run again after a stop at any step: a staged name that is gone was already moved
    // and is passed over, and the committed sums file stays until the last step, so the next call
    // finds the work left.
    for (const SummedImage image : kSummedImages) {
        const std::string staged = StagedImageName(letter, image);
        if (drives::FileExists(staged) && drives::FileRename(staged, ImageName(letter, image)) != 0) return false;
    }
    const std::string committed = OnDrive(letter, kCommittedSumsFile);
    // A sums file without lines (a benchmark's backup) leaves none behind.
    const int64_t bytes = FileBytes(committed);
    // A length of -1 is not taken for a file without lines; it goes on to the rename, whose error
    // then decides the result.
    if (bytes >= 0 && bytes <= static_cast<int64_t>(kSumsFormatLine2.size()) + 1) {
        // The old sums go before the committed file does. Were the order turned round, a stop
        // between the two would leave old lines beside new images with nothing to tell that work
        // remains.
        if (drives::FileExists(SumsFileName(letter)) && drives::FileDelete(SumsFileName(letter)) != 0) return false;
        return drives::FileDelete(committed) == 0;
    }
    // This one rename both puts the new lines in place and takes away the mark of an unfinished
    // commit, so it comes after the images.
    return drives::FileRename(committed, SumsFileName(letter)) == 0;
}

// Id and Started are left out, as NewBackupIdentity makes them anew on each call; only what was
// read from the source can match.
bool SameSource(const BackupIdentity& a, const BackupIdentity& b) {
    return a.SourceSerial == b.SourceSerial && a.SourceSectors == b.SourceSectors && a.SourceLabel == b.SourceLabel;
}

// The clusters of `bytes` on a drive of clusters of `clusterBytes`.
int64_t ClustersOf(int64_t bytes, int64_t clusterBytes) {
    // Rounds up: 4097 bytes in clusters of 4096 take 2. The -1 that FileBytes gives for an absent
    // file counts as no clusters.
    return bytes <= 0 ? 0 : (bytes + clusterBytes - 1) / clusterBytes;
}

}  // namespace

// A file already renamed to its final name is no longer found under the watched one, and so stays.
StagedFileGuard::~StagedFileGuard() {
    if (!name_.empty()) RemoveIfPresent(name_);
}

std::string StagedImageName(drives::DriveLetter letter, SummedImage image) {
    return image == SummedImage::System ? drives::StagedSystemImageName(letter)
                                        : drives::StagedClusterImageName(letter);
}

std::string ImageName(drives::DriveLetter letter, SummedImage image) {
    return image == SummedImage::System ? drives::SystemImageName(letter) : drives::ClusterImageName(letter);
}

std::optional<BackupIdentity> NewBackupIdentity(const drives::VolumeSession& source) {
    const std::optional<BackupId> id = NewBackupId();
    if (!id) return std::nullopt;
    BackupIdentity identity;
    identity.Id = *id;
    identity.Started = static_cast<int64_t>(std::time(nullptr));
    const uint8_t* boot = source.boot.bytes.data();
    const fat::BootParameters& p = source.parameters;
    // A FAT volume whose sector count does not fit in 16 bits has 0 in the first field and the
    // count in the 32-bit one.
    identity.SourceSectors = p.SectorsPerVolume != 0 ? p.SectorsPerVolume : p.HugeSectorsPerVol;
    // Either signature vouches for a serial number, but only kExtendedBlock for a label as well. A
    // volume without a label gets blanks, so that two readings of one source compare equal in
    // SameSource.
    if (boot[fat::bpb::kExtendedSignature] == fat::bpb::kExtendedBlock ||
        boot[fat::bpb::kExtendedSignature] == fat::bpb::kVolumeIdOnly)
        identity.SourceSerial = fat::Load32(boot + fat::bpb::kVolumeId);
    if (boot[fat::bpb::kExtendedSignature] == fat::bpb::kExtendedBlock)
        std::copy_n(boot + fat::bpb::kVolumeLabel, fat::bpb::kVolumeLabelBytes, identity.SourceLabel.begin());
    else identity.SourceLabel.fill(' ');
    return identity;
}

std::optional<BackupIdentity> IdentityForImage(drives::DriveLetter backup, SummedImage image,
                                               const drives::VolumeSession& source) {
    std::optional<BackupIdentity> fresh = NewBackupIdentity(source);
    if (!fresh) return std::nullopt;
    SumsFile file;
    std::string error;
    if (LoadSums(backup, file, error) != SumsLoad::Loaded) return fresh;
    const SummedImage other = image == SummedImage::System ? SummedImage::Cluster : SummedImage::System;
    const std::optional<ImageOrigin>& origin = OriginOf(file, other);
    // Images written one by one in the same run from the same source share one identity: if
    // VELMORAK.SYS was just backed up, VELMORAK.DAT takes over its Id and Started. An origin from
    // before this run, or of another source, gives the fresh identity instead.
    if (origin && origin->Backup.Started >= kRunStarted && SameSource(origin->Backup, *fresh)) return origin->Backup;
    return fresh;
}

// Whatever may refuse comes before the rename to the committed name: until then the old images and
// their sums are untouched and the staged files can be dropped. After it nothing is abandoned, and
// a failure only leaves renames for a later call to finish.
CommitResult CommitStagedImages(drives::DriveLetter letter, const StagedPair& pair) {
    SumsFile file;
    std::string error;
    const SumsLoad load = LoadSums(letter, file, error);
    const auto abandon = [&] {
        for (const SummedImage image : kSummedImages) {
            // Only images that belong to this pair are removed; a staged file of the other image
            // is not this call's to delete.
            if (pair[static_cast<size_t>(image)]) RemoveIfPresent(StagedImageName(letter, image));
        }
        RemoveIfPresent(OnDrive(letter, kStagedSumsFile));
        return CommitResult::Failed;
    };
    if (load == SumsLoad::Failed) return abandon();
    for (const SummedImage image : kSummedImages) {
        if (!pair[static_cast<size_t>(image)]) continue;
        // The name to a rename of its own: absent or a file that a rename may replace.
        const std::string name = ImageName(letter, image);
        // Both names are tried before either image is moved, since a refusal found after the
        // decision would leave one new image beside one old.
        const drives::FileError probe = drives::FileRename(name, name);
        if (probe != 0 && probe != kFileNotFound) {
            (void)abandon();
            return CommitResult::NotPlaced;
        }
    }
    // A malformed file holds no line that can be kept.
    if (load != SumsLoad::Loaded) file = SumsFile{};
    for (const SummedImage image : kSummedImages) {
        const std::optional<StagedImage>& staged = pair[static_cast<size_t>(image)];
        // An image outside the pair keeps the lines and origin it had in the loaded file.
        if (!staged) continue;
        ReplaceImageSums(file, image, staged->Sums);
        // An image whose digest was switched off has no lines, and then gets no origin either.
        if (staged->Origin && !staged->Sums.empty()) SetImageOrigin(file, image, *staged->Origin);
    }
    const std::string stagedSums = OnDrive(letter, kStagedSumsFile);
    // Even without lines a file must be written, because its presence under the committed name is
    // what FinishCommit and SettleStagedImages go by; FinishCommit then deletes it.
    const std::string text = SumsFileEmpty(file) ? std::string(kSumsFormatLine) + "\n" : SerializeSumsFile(file);
    if (!WriteSumsText(stagedSums, text)) return abandon();
    if (drives::FileRename(stagedSums, OnDrive(letter, kCommittedSumsFile)) != 0) return abandon();
    // Unfinished means that the new pair is decided but not all in place; SettleStagedImages or
    // FinishDecidedBackup takes it up from the committed file.
    return FinishCommit(letter) ? CommitResult::Done : CommitResult::Unfinished;
}

bool SettleStagedImages(drives::DriveLetter letter) {
    // Here the staged images are the valid new backup, perhaps with one already moved over its old
    // image, so deleting them would lose data.
    if (drives::FileExists(OnDrive(letter, kCommittedSumsFile))) return FinishCommit(letter);
    // Not decided: the staged files are parts of a backup that did not end, on chains of
    // their own (a rename over an image begins only once the pair is decided).
    for (const SummedImage image : kSummedImages) RemoveIfPresent(StagedImageName(letter, image));
    RemoveIfPresent(OnDrive(letter, kStagedSumsFile));
    // RemoveIfPresent reports no failure, so the names are looked at again; true means that no
    // staged name is still taken.
    for (const SummedImage image : kSummedImages) {
        if (drives::FileExists(StagedImageName(letter, image))) return false;
    }
    return !drives::FileExists(OnDrive(letter, kStagedSumsFile));
}

// Unlike SettleStagedImages, this leaves the staged files of an undecided backup alone, and having
// nothing to finish counts as success.
bool FinishDecidedBackup(drives::DriveLetter letter) {
    return !drives::FileExists(OnDrive(letter, kCommittedSumsFile)) || FinishCommit(letter);
}

int64_t SumsFileBytes(const SumsFile& kept, const std::array<int64_t, 2>& imageBytes,
                      const std::optional<BackupIdentity>& identity) {
    // The size is measured on a trial copy with blank digests, put through the same serializer
    // that writes the real file, so the estimate follows the format.
    SumsFile file = kept;
    for (const SummedImage image : kSummedImages) {
        const int64_t bytes = imageBytes[static_cast<size_t>(image)];
        // A size of 0 means that the image is not being backed up; the lines it already has stay
        // in the count.
        if (bytes <= 0) continue;
        ImageSums sums;
        // VELMORAK.SYS gets one line whatever its size, while 40 MiB of VELMORAK.DAT give three:
        // 16, 16 and 8 MiB.
        const int64_t block = image == SummedImage::System ? bytes : kSumBlockBytes;
        for (int64_t offset = 0; offset < bytes; offset += block)
            sums.push_back({offset, std::min(block, bytes - offset), {}});
        ReplaceImageSums(file, image, std::move(sums));
        if (identity) SetImageOrigin(file, image, ImageOrigin{*identity, {}, {}});
    }
    return SumsFileEmpty(file) ? 0 : static_cast<int64_t>(SerializeSumsFile(file).size());
}

Room FindRoom(drives::DriveLetter letter, const std::array<int64_t, 2>& imageBytes,
              const std::optional<BackupIdentity>& identity) {
    const drives::DiskInfo info = drives::GetDiskInfo(letter);
    if (info.SectorsPerCluster <= 0 || info.BytesPerSector <= 0) return Room::Unknown;
    // Multiplied in 64 bits, so that the product cannot overflow a narrower type.
    const int64_t clusterBytes = int64_t{info.SectorsPerCluster} * info.BytesPerSector;
    SumsFile kept;
    std::string error;
    if (LoadSums(letter, kept, error) != SumsLoad::Loaded) kept = SumsFile{};
    int64_t needed = ClustersOf(SumsFileBytes(kept, imageBytes, identity), clusterBytes);
    int64_t freed = 0;
    // The old VELMORAK.SUM goes in the in-place order only with the last image it has lines for.
    bool sumsFreed = true;
    for (const SummedImage image : kSummedImages) {
        const int64_t bytes = imageBytes[static_cast<size_t>(image)];
        if (bytes <= 0) {
            // The sums file must outlive this backup for the sake of the other image's lines, so
            // its clusters are not counted as freed.
            if (!SumsOf(kept, image).empty()) sumsFreed = false;
            continue;
        }
        needed += ClustersOf(bytes, clusterBytes);
        freed += ClustersOf(FileBytes(ImageName(letter, image)), clusterBytes);
    }
    if (sumsFreed) freed += ClustersOf(FileBytes(SumsFileName(letter)), clusterBytes);
    const int64_t free = info.FreeClusters;
    // With 100 clusters needed and 60 free, old files of 50 clusters make it InPlace (110 in all),
    // but old files of 30 leave it Short (90).
    if (needed <= free) return Room::Beside;
    return needed <= free + freed ? Room::InPlace : Room::Short;
}

drives::StepEnd RefuseOneVolume(drives::Dialogue& dialogue, const drives::DriveId& source,
                                const drives::DriveId& backup) {
    // The volumes are compared, not the letters, since two drives can be names of one volume.
    if (!drives::DrivesShareVolume(source.letter, backup.letter)) return drives::kGoOn;
    dialogue.Beep();
    return drives::StopWith(dialogue, base::Ending::Refused,
                            " SOURCE drive " + source.Name() + ": and BACKUP drive " + backup.Name() +
                                ": are one volume: nothing backed up");
}

std::string ReplaceInPlaceLine(drives::DriveLetter backup) {
    return " Drive " + std::string(1, backup) + ": holds one backup only: the old one is deleted first";
}

RoomCheck CheckBackupRoom(drives::Dialogue& dialogue, drives::DriveLetter backup,
                          const std::array<int64_t, 2>& imageBytes, const std::optional<BackupIdentity>& identity) {
    const Room room = FindRoom(backup, imageBytes, identity);
    switch (room) {
        case Room::Beside:
        // A drive whose sizes are not known is not refused, as no shortage has been shown.
        case Room::Unknown: return {room, drives::kGoOn};
        case Room::Short:
            return {room, drives::StopWith(dialogue, base::Ending::Refused, " Insufficient backup space")};
        case Room::InPlace: break;
    }
    // Asked only in this case, because here the old backup is gone before the new one is whole.
    if (!dialogue.MayReplaceInPlace(ReplaceInPlaceLine(backup))) {
        dialogue.Beep();
        return {room,
                drives::StopWith(dialogue, base::Ending::Refused,
                                 " Insufficient backup space beside the old backup (--replace deletes it first)")};
    }
    return {room, drives::kGoOn};
}

drives::StepEnd PrepareBackupDrive(drives::Dialogue& dialogue, drives::DriveLetter backup,
                                   const std::array<int64_t, 2>& imageBytes,
                                   const std::optional<BackupIdentity>& identity) {
    // Settling comes first because it moves or deletes files: the free clusters and the lines that
    // FindRoom reads would otherwise be those of a drive about to change.
    if (!SettleStagedImages(backup)) {
        return drives::StopWith(dialogue, base::Ending::Failed,
                                " Could not finish the earlier backup on drive " + std::string(1, backup) + ":");
    }
    dialogue.BetweenSteps();
    RoomCheck room = CheckBackupRoom(dialogue, backup, imageBytes, identity);
    if (room.end) return std::move(room.end);
    // In the other cases the old images stay until the commit renames the new ones over them.
    if (room.room != Room::InPlace) return drives::kGoOn;
    for (const SummedImage image : kSummedImages) {
        // An image that is not being written now is kept, even when room is short.
        if (imageBytes[static_cast<size_t>(image)] <= 0) continue;
        if (drives::StepEnd end = DeleteSummedImage(dialogue, backup, image)) return end;
        dialogue.BetweenSteps();
    }
    return drives::kGoOn;
}

std::optional<BackupIdentity> StagingIdentity(const BackupStaging& staging, drives::DriveLetter backup,
                                              SummedImage image, const drives::VolumeSession& source) {
    if (staging.Identity) return staging.Identity;
    // Both images are being written anew, so what the drive already holds has no say in the
    // identity; only an image written alone looks for its partner there.
    if (staging.Staged != nullptr) return NewBackupIdentity(source);
    return IdentityForImage(backup, image, source);
}

drives::StepEnd PrepareForStaging(drives::Dialogue& dialogue, const BackupStaging& staging, drives::DriveLetter backup,
                                  SummedImage image, int64_t imageBytes, const drives::VolumeSession& source,
                                  const std::optional<BackupIdentity>& identity) {
    if (staging.Staged == nullptr) {
        std::array<int64_t, 2> bytes{};
        // The other image's size stays 0, which tells FindRoom and PrepareBackupDrive to leave
        // that image as it is.
        bytes[static_cast<size_t>(image)] = imageBytes;
        return PrepareBackupDrive(dialogue, backup, bytes, identity);
    }
    // For a pair the room is found for both images at once. Without PrepareSizes the drive is not
    // prepared here: SettleStagedImages would delete an image of the pair that is already staged.
    if (staging.PrepareSizes) return PrepareBackupDrive(dialogue, backup, staging.PrepareSizes(source), identity);
    return drives::kGoOn;
}

CommitResult FinishStagedImage(const BackupStaging& staging, drives::DriveLetter backup, SummedImage image,
                               StagedImage staged) {
    if (staging.Staged != nullptr) {
        (*staging.Staged)[static_cast<size_t>(image)] = std::move(staged);
        // Until CommitPair is set, Done says only that the image was put by in the pair; no file
        // has been renamed yet.
        return staging.CommitPair ? CommitStagedImages(backup, *staging.Staged) : CommitResult::Done;
    }
    // Made whole at once (GCC 12 takes an assignment into a fresh array's optional for a
    // read of it before it was set).
    const StagedPair pair = image == SummedImage::System ? StagedPair{std::move(staged), std::nullopt}
                                                         : StagedPair{std::nullopt, std::move(staged)};
    // The empty place in the pair makes the commit leave the other image and its lines alone.
    return CommitStagedImages(backup, pair);
}

drives::StepEnd CreateStagedImage(drives::Dialogue& dialogue, const BackupStaging& staging, drives::DriveLetter backup,
                                  SummedImage image, StagedFileGuard& guard, drives::ImageFile& file,
                                  ImageDigest& digest) {
    const std::string name = image == SummedImage::System ? drives::StagedSystemImageName(backup)
                                                          : drives::StagedClusterImageName(backup);
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileCreate(name, 0, handle, error);
    // Written alone, the image goes unless it is committed; in a backup of both images
    // its caller sees to it.
    if (staging.Staged == nullptr) guard.Watch(name);
    if (error != 0) return drives::StopWith(dialogue, base::Ending::Failed, " Could not create backup file");
    file.Adopt(handle);
    // With the digest off, Finish gives no lines, and the commit then drops any old lines of this
    // image.
    if (BenchWithoutSums()) digest.SwitchOff();
    return drives::kGoOn;
}

}  // namespace velmorak::imagesums
