// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/create_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "batch/backup_heads.h"
#include "batch/image_verification.h"
#include "clusterimage/backup_description.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "host/drive_map.h"
#include "host/new_image_file.h"
#include "operations/operation_table.h"

namespace velmorak::batch {

namespace {

// The system image goes into the new file in pieces of this size.
constexpr uint32_t kCopyBytes = uint32_t{1} << 20;

// Every check of the backup before the new image is made, in this one place (a refusal is
// said as an Error line); the description of the backed-up volume when they pass.
base::Result<clusterimage::BackupDescription, base::OperationOutcome> CheckBackupBeforeRestore(
    drives::Dialogue& dialogue, drives::DriveLetter backup) {
    auto stop = [&](base::Ending ending, const std::string& line) {
        return base::Failure(drives::StopWith(dialogue, ending, line));
    };
    const auto heads = ReadBackupHeads(backup);
    if (!heads) return stop(base::Ending::Failed, " " + heads.error());
    auto described = clusterimage::DescribeBackup(heads->Bytes());
    if (!described) return stop(base::Ending::Refused, " " + described.error().reason);
    // The images' structure, that they are one pair, their checksums: as any restore of both.
    base::OperationOutcome images = CheckImagesBeforeRestore(dialogue, backup);
    if (images.ending != base::Ending::Succeeded) return base::Failure(std::move(images));
    return std::move(*described);
}

// VELMORAK.SYS from its first byte to its last at the start of the new file; the line
// that says why not.
std::string CopySystemImage(drives::DriveLetter backup, int fd) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(drives::SystemImageName(backup), 0, 0, handle, error);
    if (error != 0) return "VELMORAK.SYS cannot be opened";
    drives::ImageFile image;
    image.Adopt(handle);
    drives::FileSeek(handle, 1);
    std::vector<uint8_t> piece(kCopyBytes);
    off_t at = 0;
    for (;;) {
        const drives::BlockTransfer read = drives::ReadFileBlock(handle, piece.data(), kCopyBytes);
        if (read.error != 0) return "VELMORAK.SYS cannot be read";
        for (uint32_t written = 0; written < read.done;) {
            const ssize_t n = pwrite(fd, piece.data() + written, read.done - written, at + written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::string("cannot write the new target image: ") + std::strerror(n < 0 ? errno : EIO);
            written += static_cast<uint32_t>(n);
        }
        at += read.done;
        if (read.done < kCopyBytes) return {};
    }
}

// The drive map as it stands, with `letter` mapped to `path` (or unmapped for an empty one).
void MapDrive(drives::DriveLetter letter, const std::string& path) {
    std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
    for (int drive = 0; drive < host::kDriveCount; ++drive) {
        if (const host::Drive* mapped = host::MappedDrive(drive)) specs[static_cast<size_t>(drive)] = mapped->spec;
    }
    const auto index = static_cast<size_t>(letter - 'A');
    if (path.empty()) {
        specs[index].reset();
    } else {
        specs[index] = host::DriveSpec{path, 0};
    }
    host::SetDriveMap(specs);
}

std::string HostErrorText(const host::HostError& error) { return std::strerror(error.errno_value); }

// The error lines of the new image name no path: the batch report puts NEW-IMAGE before them.
constexpr const char* kExistsLine = "exists already: --create makes a new image";

// Why a dry run's NEW-IMAGE could not be made: its name is taken, or its folder is missing
// or cannot be written; empty when it could.
std::string RefusalOfNewName(const std::string& path) {
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) return kExistsLine;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::string("cannot make the new target image: ") + std::strerror(errno);
    return {};
}

}  // namespace

base::OperationOutcome RestoreIntoNewImage(drives::Dialogue& dialogue, const CreateRestore& restore) {
    auto described = CheckBackupBeforeRestore(dialogue, restore.backup);
    if (!described) return described.error();
    auto failed = [](const std::string& reason) {
        base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Failed, reason);
        outcome.reason = reason;
        return outcome;
    };
    const uint64_t bytes = uint64_t{described->total_sectors} * described->bytes_per_sector;
    if (restore.dry_run) {
        if (const std::string refusal = RefusalOfNewName(restore.path); !refusal.empty()) return failed(refusal);
        return base::MakeOutcome(base::Ending::Succeeded, "dry run: the real run would go ahead");
    }
    auto file = host::NewImageFile::Create(restore.path, bytes);
    if (!file) {
        if (file.error().errno_value == EEXIST) return failed(kExistsLine);
        return failed("cannot make the new target image: " + HostErrorText(file.error()));
    }
    if (const std::string error = CopySystemImage(restore.backup, file->fd()); !error.empty()) return failed(error);

    // The new file is a blank volume of the backup's own layout now; the restores write it
    // as any other target. The drive goes again before the file is published or removed.
    MapDrive(restore.target, file->temporary_path());
    base::OperationOutcome outcome;
    int64_t sectors = 0;
    for (const char key : {'3', '6'}) {
        outcome = operations::FindOperation(key)->run(dialogue);
        if (outcome.ending != base::Ending::Succeeded) break;
        sectors += outcome.figures.sectors;
    }
    MapDrive(restore.target, "");
    if (outcome.ending != base::Ending::Succeeded) return outcome;
    if (auto published = file->Publish(); !published) {
        if (published.error().errno_value == EEXIST)
            return failed("was made by another program meanwhile: the new image is not kept");
        return failed("cannot make the new target image: " + HostErrorText(published.error()));
    }
    outcome.figures.sectors = sectors;
    outcome.figures.bytes = sectors * described->bytes_per_sector;
    return outcome;
}

}  // namespace velmorak::batch
