// SPDX-License-Identifier: GPL-3.0-or-later
// The new images of a backup, written under their staged names beside the old pair and made
// the BACKUP drive's pair only once they are whole, so that after a failure, an abandon, a
// kill or a power loss the drive holds the old pair or the new one, never one of each.
//
// The order, each step on stable storage before the next:
//   1. the new images under "VELMORAK.$SY" and "VELMORAK.$DA", written and closed;
//   2. the new VELMORAK.SUM (the old lines of an image not replaced kept) as
//      "VELMORAK.$SU", written and closed;
//   3. "VELMORAK.$SU" renamed "VELMORAK.$CS": from here on the new pair is decided;
//   4. each staged image renamed over its old one, then "VELMORAK.$CS" over VELMORAK.SUM.
// A run cut off before step 3 leaves the old pair and files of staged names, which the
// next backup removes; one cut off after it leaves "VELMORAK.$CS", and the next run that
// settles the drive does the renames of step 4 that are left (a rename repeated after a
// loss in the middle of it only finishes it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "drives/dialogue.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/volume_session.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

// "X:\VELMORAK.$SY" / "X:\VELMORAK.$DA", and the images' own names.
std::string StagedImageName(drives::DriveLetter letter, SummedImage image);
std::string ImageName(drives::DriveLetter letter, SummedImage image);

// A new image under its staged name: its lines and where it came from.
struct StagedImage {
    ImageSums Sums;
    std::optional<ImageOrigin> Origin;
};
// The images of one backup, indexed by SummedImage; an image not written this time is empty.
using StagedPair = std::array<std::optional<StagedImage>, 2>;

enum class CommitResult {
    Done,        // the new images and their lines are the drive's
    Failed,      // nothing changed: the old pair stands (the staged files are removed)
    NotPlaced,   // the same, since an image's name holds what no file may replace (a folder)
    Unfinished,  // the new pair is decided but a rename failed: the next run finishes it
};
// How a backup operation writes its image: always under its staged name; made the drive's
// image by the operation itself when it is whole, or left staged for the caller, which
// commits the images of one backup at once (`staged` then receives it).
struct BackupStaging {
    std::optional<BackupIdentity> Identity{};  // the backup's; made by the operation when absent
    StagedPair* Staged = nullptr;              // where the image is left; null: committed at once
    // The last operation of a backup of both: the pair of `Staged`, its own image with it,
    // is committed before its success line.
    bool CommitPair = false;
    // For the first operation of a backup of both images: the lengths of all the new images
    // of the backup from the SOURCE's volume, for PrepareBackupDrive before anything is
    // written. A drive backed up alone prepares for its own image.
    std::function<std::array<int64_t, 2>(const drives::VolumeSession&)> PrepareSizes{};
};

// The identity a backup operation gives its image: the one `staging` names; a new one for
// an image left staged; for an image committed alone, IdentityForImage.
std::optional<BackupIdentity> StagingIdentity(const BackupStaging& staging, drives::DriveLetter backup,
                                              SummedImage image, const drives::VolumeSession& source);
// The preparation of the BACKUP drive a backup operation makes before its first write:
// PrepareBackupDrive for its own image of `imageBytes` bytes when committed alone, for the
// images of PrepareSizes when it has them, else none.
[[nodiscard]] drives::StepEnd PrepareForStaging(drives::Dialogue& dialogue, const BackupStaging& staging,
                                                drives::DriveLetter backup, SummedImage image, int64_t imageBytes,
                                                const drives::VolumeSession& source,
                                                const std::optional<BackupIdentity>& identity);
// Where a backup operation's whole image goes: left staged in `staging.Staged` (and the
// pair committed with CommitPair), or committed alone. The result of the commit (Done when
// left staged).
[[nodiscard]] CommitResult FinishStagedImage(const BackupStaging& staging, drives::DriveLetter backup,
                                             SummedImage image, StagedImage staged);

// The identity of a new backup of the volume `source`, started now; nullopt when the system
// gives no random bytes.
std::optional<BackupIdentity> NewBackupIdentity(const drives::VolumeSession& source);
// The identity the new image of `image` takes on the BACKUP drive: the other image's when
// that one was written by this program's run from the same volume (the menu's two keys of
// one backup), otherwise a new one.
std::optional<BackupIdentity> IdentityForImage(drives::DriveLetter backup, SummedImage image,
                                               const drives::VolumeSession& source);

// Steps 2 to 4 for the images of `pair` that are staged.
[[nodiscard]] CommitResult CommitStagedImages(drives::DriveLetter letter, const StagedPair& pair);

// The staged file of one image while an operation writes it alone: removed when the
// operation ends without committing it (an abandon included), once the file is closed.
class StagedFileGuard {
public:
    StagedFileGuard() = default;
    ~StagedFileGuard();
    StagedFileGuard(const StagedFileGuard&) = delete;
    StagedFileGuard& operator=(const StagedFileGuard&) = delete;
    void Watch(std::string name) { name_ = std::move(name); }
    void Release() { name_.clear(); }

private:
    std::string name_;
};

// Creates the staged file of `image` on drive `backup` and gives it to `file` (its digest
// switched off for the benchmark without sums); a file of an image committed alone is
// watched by `guard`. The outcome to end with when it cannot be made.
[[nodiscard]] drives::StepEnd CreateStagedImage(drives::Dialogue& dialogue, const BackupStaging& staging,
                                                drives::DriveLetter backup, SummedImage image, StagedFileGuard& guard,
                                                drives::ImageFile& file, ImageDigest& digest);

// What a run cut off left on the drive: finished when the new pair was decided, otherwise
// the staged files removed. True when nothing is left to do.
[[nodiscard]] bool SettleStagedImages(drives::DriveLetter letter);

// Only the renames of a new pair that was decided (what the runs that read a BACKUP drive do
// before they look at its images); the parts of a backup not decided stay for the next
// backup to remove. True when nothing is left to finish.
[[nodiscard]] bool FinishDecidedBackup(drives::DriveLetter letter);

// The bytes that the new VELMORAK.SUM takes with lines for images of these lengths (0: an
// image without lines) and their origins, next to the lines it keeps.
int64_t SumsFileBytes(const SumsFile& kept, const std::array<int64_t, 2>& imageBytes,
                      const std::optional<BackupIdentity>& identity);

// Whether the new files of a backup fit on the BACKUP drive: beside the old pair, only in
// the place of the old images it replaces, or not at all.
enum class Room { Beside, InPlace, Short, Unknown };
// `imageBytes`: the new images' lengths (0 for an image not written); the old images of
// those and the old VELMORAK.SUM count as room for the in-place order.
[[nodiscard]] Room FindRoom(drives::DriveLetter letter, const std::array<int64_t, 2>& imageBytes,
                            const std::optional<BackupIdentity>& identity);

// The room check of a backup, writing nothing: where the new images (of `imageBytes`) fit,
// and the outcome to end with when they do not fit, or fit only in the place of the old
// images and the dialogue does not allow that order (told as the backup tells it).
struct RoomCheck {
    Room room = Room::Unknown;
    drives::StepEnd end;
};
[[nodiscard]] RoomCheck CheckBackupRoom(drives::Dialogue& dialogue, drives::DriveLetter backup,
                                        const std::array<int64_t, 2>& imageBytes,
                                        const std::optional<BackupIdentity>& identity);

// Before a backup writes anything on the BACKUP drive: what a run cut off left there is
// settled, and the new images (of `imageBytes`) must fit beside the old pair, or, on a
// drive that can hold one pair only, where the old images were, once the dialogue allows
// the old order (delete, then write). The outcome to end with otherwise, told.
[[nodiscard]] drives::StepEnd PrepareBackupDrive(drives::Dialogue& dialogue, drives::DriveLetter backup,
                                                 const std::array<int64_t, 2>& imageBytes,
                                                 const std::optional<BackupIdentity>& identity);

// A backup of a volume onto itself would copy its own new images: refused, nothing written,
// when the SOURCE and BACKUP drives reach one volume.
[[nodiscard]] drives::StepEnd RefuseOneVolume(drives::Dialogue& dialogue, const drives::DriveId& source,
                                              const drives::DriveId& backup);

// " Drive D: holds one backup only: the old one is deleted first".
std::string ReplaceInPlaceLine(drives::DriveLetter backup);

}  // namespace velmorak::imagesums
