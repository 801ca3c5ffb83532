// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/drive_queries.h"

#include <limits>

#include "drives/file_chunks.h"
#include "drives/image_file.h"
#include "drives/volume_checks.h"
#include "host/drive_map.h"

namespace velmorak::drives {

namespace {
// The drive-level drive number: A = 1, ... Z = 26.
int QueryDriveNumber(DriveLetter letter) { return static_cast<unsigned char>(letter) & 31; }

// Only a letter names a drive: the number of any other character would be some other
// drive's ("1" AND 31 is Q's number).
bool IsDriveLetter(DriveLetter letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }

constexpr int16_t kNoSuchDrive = 3;
constexpr int16_t kInvalidDrive = 15;  // the file layer's number for a drive that does not exist

// The DOS free-space call returns this in place of the sectors per cluster when the drive is
// invalid.
constexpr uint32_t kInvalidDriveAnswer = 0xFFFF;
}  // namespace

DiskInfo DiskInfoFromQuery(int status, const host::DiskFreeSpace& space) {
    // A default DiskInfo stands for every failure. All tests come before the first field is
    // copied, so no caller gets a half-filled answer.
    const DiskInfo failed;
    if (status != 0) return failed;
    if (space.sectors_per_cluster == kInvalidDriveAnswer || space.sectors_per_cluster < 1) return failed;
    // The fields of DiskInfo are filled as signed 32-bit numbers; anything above 2147483647 would
    // turn negative in the cast.
    if (space.sectors_per_cluster > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return failed;
    // OpenVolumeSession divides by this size, so an unusable one must stop here.
    if (!fat::IsUsableSectorSize(space.bytes_per_sector)) return failed;
    if (space.total_clusters > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return failed;
    // Keeps the used clusters, total minus free, from going negative, and bounds the free count by
    // the limit already checked for the total.
    if (space.free_clusters > space.total_clusters) return failed;

    DiskInfo info;
    info.FreeClusters = static_cast<int32_t>(space.free_clusters);
    info.TotalClusters = static_cast<int32_t>(space.total_clusters);
    info.BytesPerSector = static_cast<int32_t>(space.bytes_per_sector);
    info.SectorsPerCluster = static_cast<int32_t>(space.sectors_per_cluster);
    return info;
}

int16_t ReadinessFromProbe(int answer) {
    // Answers 0 to 3 pass unchanged; any other, such as -1 or 7, is reported as 1.
    if (answer >= 0 && answer <= 3) return static_cast<int16_t>(answer);
    return 1;
}

DiskInfo GetDiskInfo(DriveLetter letter) {
    if (!IsDriveLetter(letter)) return DiskInfo();
    host::DiskFreeSpace space;
    const int status = host::QueryDiskFree(QueryDriveNumber(letter), space);
    return DiskInfoFromQuery(status, space);
}

int16_t ProbeDriveReady(DriveLetter letter) {
    if (!IsDriveLetter(letter)) return kNoSuchDrive;
    return ReadinessFromProbe(host::ProbeDrive(QueryDriveNumber(letter)));
}

int16_t FileClustersOnDrive(std::string_view name, DriveLetter letter, bool& onDrive, std::vector<int32_t>& clusters) {
    // Both outputs are reset before the first return, so a reused vector holds no clusters of an
    // earlier file.
    onDrive = false;
    clusters.clear();
    if (!IsDriveLetter(letter)) return kInvalidDrive;
    std::vector<uint32_t> chain;
    const int status = host::QueryFileClustersOn(PlatformFileName(name), QueryDriveNumber(letter), onDrive, chain);
    // Copied before the status is judged, so after an error the list holds whatever the query left
    // in the chain; the return value decides whether it counts.
    clusters.assign(chain.begin(), chain.end());
    return status == 0 ? 0 : PlatformFileError(status);
}

bool DrivesShareVolume(DriveLetter a, DriveLetter b) {
    if (!IsDriveLetter(a) || !IsDriveLetter(b)) return false;
    // The drive map counts from 0 and the query numbers from 1: C is 3 there and 2 here.
    const int first = QueryDriveNumber(a) - 1;
    const int second = QueryDriveNumber(b) - 1;
    // The same letter means the same volume from C on. For A and B the answer is false, since one
    // floppy drive can take the disks of two roles in turn.
    if (first == second) return first >= 2;
    const host::Drive* one = host::MappedDrive(first);
    const host::Drive* other = host::MappedDrive(second);
    // Drives that are unmapped or held in memory never count as sharing a volume.
    if (!one || !other || one->memory || other->memory) return false;
    const auto identity = host::IdentifyDriveSpec(one->spec);
    const auto other_identity = host::IdentifyDriveSpec(other->spec);
    // Both identities must exist before they are dereferenced; if either drive cannot be
    // identified, the answer is false. Overlap is tested, not equality, so two different specs can
    // still share a volume.
    return identity && other_identity && host::VolumesOverlap(*identity, *other_identity);
}

}  // namespace velmorak::drives
