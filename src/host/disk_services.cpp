// SPDX-License-Identifier: GPL-3.0-or-later
// The file and disk services over the drive map: folder drives through the host's files,
// volume drives through the FAT driver.
#include "host/disk_services.h"

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "fat/dos_name.h"
#include "host/drive_map.h"
#include "fat/fat_volume.h"
#include "host/folder_drive.h"
#include "host/sector_faults.h"
#include "fat/file_errors.h"
#include "host/host_state.h"
#include "host/open_file.h"
#include "host/transfer_failure.h"

namespace velmorak::host {

int OpenFile::Close() {
    int result = 0;
    if (fat) result = volume->Close(*fat);
    else if (fd >= 0) result = FolderClose(drive, fd, written, created, folder);
    fat.reset();
    fd = -1;
    return result;
}

namespace {

// Handles are numbered as DOS numbers them, after its five standard handles.
constexpr uint16_t kFirstHandle = 5;
constexpr uint16_t kMaxOpenFiles = 32;

OpenFileTable& Handles() { return Host().open_files; }

// The error number for a drive that cannot be reached.
int MediumError(const DriveError& drive_error) {
    if (drive_error.no_such_partition) return fat::kGeneralFailure;  // a disk without that volume
    const int error = drive_error.host.errno_value;
    switch (error) {
        case ENOENT:
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV: return fat::kDriveNotReady;
        case ENOTDIR: return fat::kPathNotFound;
        default: return fat::FileErrorFromErrno(error, fat::Transfer::None);
    }
}

// The drive of a name with its medium open, or the error number.
base::Result<Drive*, int> ReachDrive(int number) {
    Drive* drive = MappedDrive(number);
    if (!drive) return base::Failure(fat::kPathNotFound);  // no such drive
    if (const auto opened = OpenDriveMedium(*drive, false); !opened) return base::Failure(MediumError(opened.error()));
    return drive;
}

// The lowest free handle number; the caller has made sure there is one.
uint16_t NewHandle(std::unique_ptr<OpenFile> file) {
    auto& handles = Handles();
    uint16_t h = kFirstHandle;
    while (handles.count(h)) ++h;
    handles.emplace(h, std::move(file));
    return h;
}

int CreateOrOpen(std::string_view name, bool create, uint16_t attribute, int access, uint16_t& handle) {
    fat::DriveFileName parsed;
    if (!fat::ParseDriveFileName(name, false, parsed)) return fat::kFileNotFound;
    const auto reached = ReachDrive(parsed.drive);
    if (!reached) return reached.error();
    Drive* drive = *reached;
    if (Handles().size() >= kMaxOpenFiles) return fat::kTooManyOpenFiles;
    auto file = std::make_unique<OpenFile>();
    if (drive->folder) {
        file->folder = drive->spec.path;
        file->drive = drive->number;
        const auto fd = create ? FolderCreate(file->folder, parsed.name)
                               : FolderOpen(file->folder, parsed.name, access);
        // A file that cannot be made is a failure of the folder; one not there to open is not.
        if (!fd && create) NoteTransferFailure(drive->number, {errno});
        if (!fd) return fd.error();
        file->fd = *fd;
        file->created = create;
    } else {
        file->volume = drive->volume;
        auto opened = create ? file->volume->Create(parsed.name, attribute) : file->volume->Open(parsed.name, access);
        if (!opened) return opened.error();
        file->fat = std::move(opened).value();
    }
    handle = NewHandle(std::move(file));
    return 0;
}

OpenFile* Find(uint16_t handle) {
    auto& handles = Handles();
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
}

}  // namespace

int HostCreate(std::string_view name, uint16_t attribute, uint16_t& handle) {
    return CreateOrOpen(name, true, attribute, 2, handle);
}

int HostOpen(std::string_view name, int access, uint16_t& handle) {
    return CreateOrOpen(name, false, 0, access, handle);
}

int HostClose(uint16_t handle) {
    auto& handles = Handles();
    const auto it = handles.find(handle);
    if (it == handles.end()) return fat::kInvalidHandle;
    const int result = it->second->Close();
    handles.erase(it);
    return result;
}

int HostRead(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    if (count > 65535) return fat::kInvalidFunction;
    if (file->fat) return file->volume->Read(*file->fat, buffer, count, done);
    return FolderRead(file->drive, file->fd, buffer, count, done);
}

int HostWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    if (count > 65535) return fat::kInvalidFunction;
    if (file->fat) return file->volume->Write(*file->fat, buffer, count, done);
    const int error = FolderWrite(file->drive, file->fd, buffer, count, done);
    if (done > 0) file->written = true;
    return error;
}

namespace {
// Calls `move(offset, n, moved)` for the rest of `count` until all has moved, a call moves
// nothing or one fails, as the pieces would have.
template <typename Move>
[[nodiscard]] int MoveUntilDone(uint32_t count, uint32_t& done, Move move) {
    done = 0;
    while (done < count) {
        uint32_t moved = 0;
        const int error = move(done, count - done, moved);
        done += moved > count - done ? count - done : moved;
        if (error != 0) return error;
        if (moved == 0) break;
    }
    return 0;
}
}  // namespace

int HostReadMerged(uint16_t handle, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (AnyFaultSet()) return kNotMerged;
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    return MoveUntilDone(count, done, [&](uint32_t offset, uint32_t n, uint32_t& moved) -> int {
        if (file->fat) return file->volume->Read(*file->fat, bytes + offset, n, moved);
        return FolderRead(file->drive, file->fd, bytes + offset, n, moved);
    });
}

int HostReadAt(uint16_t handle, void* buffer, uint32_t count, int64_t offset, uint32_t& done) {
    done = 0;
    if (AnyFaultSet()) return kNotMerged;
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    if (file->fat) return kNotMerged;
    if (offset < 0) return fat::kInvalidFunction;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = pread(file->fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            NoteTransferFailure(file->drive, {errno});
            return fat::FileErrorFromErrno(errno, fat::Transfer::Read);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

int HostWriteMerged(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (AnyFaultSet()) return kNotMerged;
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return MoveUntilDone(count, done, [&](uint32_t offset, uint32_t n, uint32_t& moved) -> int {
        if (file->fat) return file->volume->Write(*file->fat, bytes + offset, n, moved);
        const int error = FolderWrite(file->drive, file->fd, bytes + offset, n, moved);
        if (moved > 0) file->written = true;
        return error;
    });
}

int HostSeek(uint16_t handle, int64_t offset, int whence, int64_t& position) {
    OpenFile* file = Find(handle);
    if (!file) return fat::kInvalidHandle;
    if (whence < 0 || whence > 2) return fat::kInvalidFunction;
    if (file->fat) {
        const int64_t base = whence == 0   ? 0
                             : whence == 1 ? static_cast<int64_t>(file->fat->position)
                                           : static_cast<int64_t>(file->fat->size);
        const int64_t target = base + offset;
        if (target < 0) return fat::kInvalidFunction;
        file->fat->position = static_cast<uint64_t>(target);
        position = target;
        return 0;
    }
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t moved = lseek(file->fd, static_cast<off_t>(offset), kWhence[whence]);
    if (moved < 0) return errno == EINVAL ? fat::kInvalidFunction : fat::FileErrorFromErrno(errno, fat::Transfer::None);
    position = moved;
    return 0;
}

int HostDelete(std::string_view name) {
    fat::DriveFileName parsed;
    if (!fat::ParseDriveFileName(name, true, parsed)) return fat::kFileNotFound;
    const auto reached = ReachDrive(parsed.drive);
    if (!reached) return reached.error();
    Drive* drive = *reached;
    if (drive->folder) return FolderDelete(drive->spec.path, parsed.name);
    return drive->volume->Delete(parsed.name);
}

int HostRename(std::string_view from, std::string_view to) {
    fat::DriveFileName parsed_from;
    fat::DriveFileName parsed_to;
    if (!fat::ParseDriveFileName(from, false, parsed_from) || !fat::ParseDriveFileName(to, false, parsed_to))
        return fat::kFileNotFound;
    if (parsed_from.drive != parsed_to.drive) return fat::kInvalidFunction;
    const auto reached = ReachDrive(parsed_from.drive);
    if (!reached) return reached.error();
    Drive* drive = *reached;
    if (drive->folder) return FolderRename(drive->spec.path, parsed_from.name, parsed_to.name);
    return drive->volume->Rename(parsed_from.name, parsed_to.name);
}

namespace {

// The volume drive a kernel copy or a second reader may use: open, with a FAT layout read,
// and no fault set for tests (the copies would pass the fault layer by).
Drive* CopyableDrive(int drive_number) {
    if (AnyFaultSet()) return nullptr;
    Drive* drive = MappedDrive(drive_number);
    if (!drive || !drive->opened || drive->open_error != DriveError{} || drive->folder || !drive->device)
        return nullptr;
    if (!drive->layout_known || !drive->layout_valid) return nullptr;
    return drive;
}

// The file and the volume drive of a kernel copy, and where it goes: the byte offset of
// the sectors on the device, their length and, for a folder drive's file, its position.
struct CopyEnds {
    OpenFile* file = nullptr;
    Drive* drive = nullptr;
    uint64_t device_offset = 0;
    uint64_t bytes = 0;
    int64_t position = 0;
};

[[nodiscard]] bool ReachCopyEnds(int drive_number, uint32_t first_sector, uint32_t count, uint16_t handle,
                                 CopyEnds& ends) {
    if (count == 0) return false;
    ends.file = Find(handle);
    if (!ends.file || (!ends.file->fat && ends.file->fd < 0)) return false;
    ends.drive = CopyableDrive(drive_number);
    if (!ends.drive) return false;
    const uint64_t sector_bytes = ends.drive->layout.bytes_per_sector;
    if (static_cast<uint64_t>(first_sector) + count > ends.drive->layout.total_sectors) return false;
    ends.device_offset = first_sector * sector_bytes;
    ends.bytes = count * sector_bytes;
    if (ends.file->fat) return true;
    ends.position = lseek(ends.file->fd, 0, SEEK_CUR);
    return ends.position >= 0;
}

// The answer for a copy: 0, kNotCopied for a pair the kernel will not copy between, or
// the failure.
[[nodiscard]] int CopyAnswer(fat::DeviceStatus copied) {
    if (copied) return 0;
    if (copied.NotCopyable()) return kNotCopied;
    return fat::FileErrorFromErrno(copied.error, fat::Transfer::None);
}

// After the copy of a folder drive's file: its position past the bytes, or the answer.
[[nodiscard]] int FinishCopy(const CopyEnds& ends, fat::DeviceStatus copied) {
    if (copied) lseek(ends.file->fd, ends.position + static_cast<int64_t>(ends.bytes), SEEK_SET);
    return CopyAnswer(copied);
}

}  // namespace

int HostCopySectorsToFile(int drive, uint32_t first_sector, uint32_t count, uint16_t handle) {
    CopyEnds ends;
    if (!ReachCopyEnds(drive, first_sector, count, handle, ends)) return kNotCopied;
    if (ends.file->fat) {
        // Into the clusters of a file on a volume drive: anything but a whole copy of a
        // plain append, a volume too full included, goes through the file's own writes.
        const fat::DeviceStatus copied = ends.file->volume->CopyInto(*ends.file->fat, *ends.drive->device,
                                                                     ends.device_offset, ends.bytes);
        return copied.error == ENOSPC ? kNotCopied : CopyAnswer(copied);
    }
    ends.file->written = true;
    const fat::DeviceStatus copied = ends.drive->device->CopyToHostFile(ends.device_offset, ends.file->fd,
                                                                        static_cast<uint64_t>(ends.position),
                                                                        ends.bytes);
    // A full folder is the folder's failure; anything else is taken for the volume's.
    if (!copied && !copied.NotCopyable()) {
        const bool full = copied.error == ENOSPC || copied.error == EDQUOT || copied.error == EFBIG;
        if (full) NoteTransferFailure(ends.file->drive, {copied.error});
        else NoteFailedBytes(drive, copied.error, ends.device_offset, ends.bytes);
    }
    return FinishCopy(ends, copied);
}

std::unique_ptr<fat::VolumeDevice> HostSectorReader(int drive_number) {
    Drive* drive = CopyableDrive(drive_number);
    return drive ? drive->device->OpenReader() : nullptr;
}

int HostCopyFileToSectors(uint16_t handle, int drive, uint32_t first_sector, uint32_t count) {
    CopyEnds ends;
    if (!ReachCopyEnds(drive, first_sector, count, handle, ends)) return kNotCopied;
    if (ends.file->fat) {
        // Out of the clusters of a file on a volume drive; bytes past its end are left to
        // the file's own reads, which tell a short file from a damaged one.
        return CopyAnswer(
            ends.file->volume->CopyOut(*ends.file->fat, *ends.drive->device, ends.device_offset, ends.bytes));
    }
    const fat::DeviceStatus copied = ends.drive->device->CopyFromHostFile(ends.file->fd,
                                                                          static_cast<uint64_t>(ends.position),
                                                                          ends.device_offset, ends.bytes);
    if (!copied && !copied.NotCopyable()) NoteFailedBytes(drive, copied.error, ends.device_offset, ends.bytes);
    return FinishCopy(ends, copied);
}

int QueryDiskFree(int drive_number, DiskFreeSpace& space) {
    const auto reached = ReachDrive(drive_number - 1);
    if (!reached) return reached.error();
    Drive* drive = *reached;
    const auto figures = drive->folder ? FolderQueryFree(drive->spec.path) : drive->volume->QueryFree();
    if (!figures) return figures.error();
    space = *figures;
    return 0;
}

int QueryFileClustersOn(std::string_view name, int drive_number, bool& same_volume, std::vector<uint32_t>& clusters) {
    same_volume = false;
    clusters.clear();
    fat::DriveFileName parsed;
    if (!fat::ParseDriveFileName(name, false, parsed)) return fat::kFileNotFound;
    const auto home_reached = ReachDrive(parsed.drive);
    if (!home_reached) return home_reached.error();
    Drive* home = *home_reached;
    const auto other_reached = ReachDrive(drive_number - 1);
    if (!other_reached) return other_reached.error();
    Drive* other = *other_reached;
    if (home->folder || other->folder) return 0;
    same_volume = home == other || fat::SameBytes(*home->device, *other->device);
    if (!same_volume) return 0;
    auto chain = home->volume->FileClusters(parsed.name);
    if (!chain) return chain.error();
    clusters = std::move(chain).value();
    return 0;
}

int ProbeDrive(int drive_number) {
    Drive* drive = MappedDrive(drive_number - 1);
    if (!drive) return 3;
    if (const auto opened = OpenDriveMedium(*drive, drive->floppy); !opened) {
        if (opened.error().no_such_partition) return 1;  // a disk, but without that volume
        switch (opened.error().host.errno_value) {
            case ENOENT:
            case ENOTDIR:
            case ENOMEDIUM:
            case ENXIO:
            case ENODEV: return 2;
            default: return 1;
        }
    }
    if (drive->folder) return 0;
    const auto geometry = drive->volume->ReadGeometry();
    if (geometry) return 0;
    return geometry.error() == fat::kDriveNotReady ? 2 : 1;
}

}  // namespace velmorak::host
