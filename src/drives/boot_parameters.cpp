// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/boot_parameters.h"

#include <functional>

#include <string>

#include "base/upper_case.h"
#include "drives/drive_queries.h"
#include "drives/sector_requests.h"
#include "drives/volume_checks.h"
#include "drives/volume_session.h"
#include "console/number_format.h"
#include "host/disk_services.h"
#include "host/sector_access.h"

namespace velmorak::drives {

namespace {

// The absolute-access drive number: A = 0, whatever the case of the letter; -1 for a
// string that does not begin with a letter.
int AbsoluteDriveNumber(std::string_view drive) {
    // Tested first because reading drive[0] of an empty view is undefined.
    if (drive.empty()) return -1;
    const int number = base::FoldToUpperCase(drive[0]) - 'A';
    // Only the first character counts, so "c:" gives 2. A digit falls outside the range: '1' gives
    // 49 - 65 = -16, which becomes -1.
    return number >= 0 && number <= 25 ? number : -1;
}

}  // namespace

// Works in two stages. The free-space query supplies a sector size, which is needed before any
// sector can be read; the boot sector read with it then supplies the layout proper. The cluster
// counts and the request size stay as the query gave them, and the rest is overwritten from the
// boot sector. The session is returned only when both stages agree to it.
base::Result<VolumeSession, VolumeError> OpenVolumeSession(const DriveId& drive) {
    const DiskInfo info = GetDiskInfo(drive.letter);
    // A query that succeeded has at least 1 sector per cluster, so -1 cannot be mistaken for a
    // real answer.
    if (info.SectorsPerCluster == -1) return base::Failure(VolumeError{VolumeFailure::NotFormatted, 0});

    VolumeSession session;
    session.drive = drive;
    VolumeLayout& layout = session.layout;
    layout.BytesPerSector = info.BytesPerSector;
    layout.TotalClusters = info.TotalClusters;
    // The largest number of whole sectors that fits one request. ReadSectors splits by this value,
    // so it must be set before the boot sector is read below.
    layout.ChunkSectors = static_cast<int32_t>(host::kMaxRequestBytes) / info.BytesPerSector;
    layout.UsedClusters = info.TotalClusters - info.FreeClusters;

    // Needs session.drive and ChunkSectors already filled in, since ReadSectors takes the drive
    // number and the split from the session.
    const int16_t status = ReadSectors(session, session.boot.bytes.data(), 0, 1);
    // The status travels with the failure because VolumeErrorLine prints it; the other failures
    // here carry 0.
    if (status != 0) return base::Failure(VolumeError{VolumeFailure::BootUnreadable, status});

    // The sector is the volume's own; a medium changed since the query, or a block that
    // no FAT volume has, must not size anything.
    const BootParameters parameters = DecodeBootParameters(session.boot);
    const auto geometry = DriveGeometry(parameters, info.BytesPerSector);
    if (!geometry) return base::Failure(VolumeError{VolumeFailure::NotFormatted, 0});

    session.parameters = parameters;
    layout.BytesPerSector = static_cast<int32_t>(geometry->bytes_per_sector);
    layout.SectorsPerCluster = static_cast<int32_t>(geometry->sectors_per_cluster);
    layout.ReservedSectors = static_cast<int32_t>(geometry->reserved_sectors);
    layout.FirstDataSector = static_cast<int32_t>(geometry->first_data_sector);
    // Words are 2 bytes: with 512-byte sectors and 8 sectors per cluster this gives 256 words per
    // sector, 4096 bytes and 2048 words per cluster. The lines build on each other, so their order
    // matters.
    layout.WordsPerSector = layout.BytesPerSector / 2;
    layout.BytesPerCluster = layout.BytesPerSector * layout.SectorsPerCluster;
    layout.WordsPerCluster = layout.BytesPerCluster / 2;
    return session;
}

std::string VolumeErrorLine(const DriveId& drive, const VolumeError& error) {
    if (error.failure == VolumeFailure::BootUnreadable) return "Get boot error: " + console::ListNumber(error.status);
    return " Drive: " + drive.Name() + " is not formatted ... press any key to exit";
}

namespace {

int16_t SplitAccess(const VolumeSession& session, uint32_t first_sector, int32_t count,
                    const std::function<int(uint32_t, uint32_t, uint32_t)>& request) {
    // An empty or negative count succeeds without calling the request, so callers need no test of
    // their own.
    if (count < 1) return 0;
    return SplitSectorRequests(session.layout.ChunkSectors, first_sector, count, request);
}

}  // namespace

int16_t ReadSectors(const VolumeSession& session, void* buffer, uint32_t first_sector, int32_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int number = session.drive.Number();
    // The offset is added to a byte pointer, so it counts bytes from the start of the buffer, not
    // sectors. The buffer must hold all count sectors, as each piece lands at its own offset in
    // it.
    return SplitAccess(session, first_sector, count, [&](uint32_t sector, uint32_t n, uint32_t offset) {
        return host::AbsoluteRead(number, sector, n, bytes + offset);
    });
}

int16_t WriteSectors(const VolumeSession& session, const void* buffer, uint32_t first_sector, int32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int number = session.drive.Number();
    return SplitAccess(session, first_sector, count, [&](uint32_t sector, uint32_t n, uint32_t offset) {
        return host::AbsoluteWrite(number, sector, n, bytes + offset);
    });
}

namespace {
// Reduces the host's answer to the three results promised to callers. Refused and failed must stay
// apart: after a refusal nothing has moved and the caller may transfer the sectors itself.
int16_t CopyAnswer(int answer) { return answer == 0 ? 0 : answer == host::kNotCopied ? kCopyRefused : kCopyFailed; }
}  // namespace

int16_t CopySectorsToImage(std::string_view drive, uint32_t first_sector, int32_t count, uint16_t image) {
    const int number = AbsoluteDriveNumber(drive);
    // Counts as a refusal because nothing has moved yet. It also keeps a negative count away from
    // the unsigned cast below.
    if (number < 0 || count < 1) return kCopyRefused;
    return CopyAnswer(host::HostCopySectorsToFile(number, first_sector, static_cast<uint32_t>(count), image));
}

std::unique_ptr<fat::VolumeDevice> OpenSectorReader(std::string_view drive) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return nullptr;
    return host::HostSectorReader(number);
}

int16_t CopyImageToSectors(uint16_t image, std::string_view drive, uint32_t first_sector, int32_t count) {
    const int number = AbsoluteDriveNumber(drive);
    // Same rule as in CopySectorsToImage: a bad drive name or a count below 1 is refused before
    // the drive is written.
    if (number < 0 || count < 1) return kCopyRefused;
    return CopyAnswer(host::HostCopyFileToSectors(image, number, first_sector, static_cast<uint32_t>(count)));
}

int16_t FlushSectors(std::string_view drive) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return 1;
    // Every nonzero answer becomes 1, so the host's own error number does not reach the caller.
    return host::FlushDrive(number) == 0 ? 0 : 1;
}

}  // namespace velmorak::drives
