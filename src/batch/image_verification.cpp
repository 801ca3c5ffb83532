// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/image_verification.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "drives/boot_parameters.h"
#include "drives/drive_claims.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "fat/fat_geometry.h"
#include "fat/little_endian.h"
#include "imagesums/staged_pair.h"
#include "imagesums/sums_store.h"
#include "sysimage/area_pairing.h"

namespace velmorak::batch {

namespace {

// Verifies the two images of a backup and says each finding as it is made. VerifyImages claims the
// drive, finishes a backup that was already decided, and then checks the system image, the cluster
// image and the checksums. The system image comes first because its sector size and sectors per
// cluster are what the cluster image is measured with. A damaged or unreadable image does not stop
// the later checks; the results are merged at the end, where a failure to read outweighs damage.
// Reasons for unreadable images are collected apart from the findings, for the closing line.
enum class Finding { Sound, Damaged, Unreadable };

// The findings of one verify, said as they are made: each is a result of the verify.
struct Findings {
    // A reference: the dialogue must outlive the findings.
    drives::Dialogue& dialogue;
    void Say(const std::string& line) const { dialogue.Say(drives::Severity::Result, " " + line); }
};

// Opens `name` and reads its length; false (with the reason) when it cannot be opened.
bool OpenImage(const std::string& name, drives::ImageFile& image, int64_t& length, std::string& unreadable) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(name, 0, 0, handle, error);
    if (error != 0) {
        unreadable = name.substr(3) + " cannot be opened";
        return false;
    }
    image.Adopt(handle);
    drives::FileSize(handle, length);
    // File positions count from 1, so this is the first byte, where ReadExactly starts.
    drives::FileSeek(handle, 1);
    return length >= 0;
}

// Reads `count` bytes from where the file stands; false when fewer came.
bool ReadExactly(drives::ImageFile& image, void* area, uint32_t count) {
    // A short read is a failure even without an error code, so callers never look at a half-filled
    // area.
    uint32_t done = 0;
    drives::FileError error = 0;
    drives::FileReadHuge(image.Handle(), area, count, done, error);
    return error == 0 && done == count;
}

// The system image: its boot sector describes a pairable system area (PairableGeometry)
// whose size is the file's. `sectorBytes` and `sectorsPerCluster` are taken from it for the
// cluster image.
Finding VerifySystemImage(const Findings& findings, drives::DriveLetter backup, int32_t& sectorBytes,
                          int32_t& sectorsPerCluster, std::string& unreadable) {
    const std::string name = drives::SystemImageName(backup);
    drives::ImageFile image;
    int64_t length = -1;
    if (!OpenImage(name, image, length, unreadable)) return Finding::Unreadable;
    // The boot sector is the first sector, of the size its own block names.
    drives::BootSector boot;
    // The sector size is not known until the block is decoded, so the largest size is read, or the
    // whole file if that is shorter. The length test comes first, so a tiny file is not read at
    // all.
    const auto head = static_cast<uint32_t>(std::min<int64_t>(length, fat::kMaxSectorBytes));
    if (length < fat::kMinSectorBytes || !ReadExactly(image, boot.bytes.data(), head)) {
        findings.Say("VELMORAK.SYS is shorter than a boot sector");
        return Finding::Damaged;
    }
    const auto geometry = sysimage::PairableGeometry(drives::DecodeBootParameters(boot));
    if (!geometry) {
        findings.Say("VELMORAK.SYS does not start with a FAT boot sector");
        return Finding::Damaged;
    }
    const int64_t bytes = geometry->bytes_per_sector;
    // A file can pass the minimum above and still be shorter than the sector size its own block
    // names.
    if (length < bytes) {
        findings.Say("VELMORAK.SYS is shorter than a boot sector");
        return Finding::Damaged;
    }
    // Set before the length is judged, so that a system image of the wrong length still gives the
    // cluster check its real sizes. The returns above leave the caller's defaults.
    sectorBytes = static_cast<int32_t>(bytes);
    sectorsPerCluster = static_cast<int32_t>(geometry->sectors_per_cluster);
    // A backup writes the whole system area and nothing more.
    const int64_t sectors = geometry->first_data_sector;
    // With 33 sectors of 512 bytes before the data the file must hold exactly 16,896 bytes; 16,384
    // or 17,408 are both damage.
    if (length != sectors * bytes) {
        findings.Say("VELMORAK.SYS holds " + std::to_string(length) + " bytes; its boot sector describes " +
                     std::to_string(sectors * bytes));
        return Finding::Damaged;
    }
    findings.Say("VELMORAK.SYS: " + std::to_string(sectors) + " sectors, as its boot sector describes");
    return Finding::Sound;
}

// The cluster image: a header of S x 512 bytes (S a power of two up to 128, blanks after
// the two counts), the bitmap, and one whole slot per cluster the bitmap marks.
Finding VerifyClusterImage(const Findings& findings, drives::DriveLetter backup, int32_t sectorBytes,
                           int32_t systemSectorsPerCluster, std::string& unreadable) {
    const std::string name = drives::ClusterImageName(backup);
    drives::ImageFile image;
    int64_t length = -1;
    if (!OpenImage(name, image, length, unreadable)) return Finding::Unreadable;
    // The two counts at the head of the file, 16 bits and 32 bits, are read alone first, because
    // the length of the whole header depends on the first of them.
    uint8_t counts[6] = {};
    if (length < 6 || !ReadExactly(image, counts, sizeof counts)) {
        findings.Say("VELMORAK.DAT is shorter than its header");
        return Finding::Damaged;
    }
    const auto sectorsPerCluster = static_cast<int16_t>(
        fat::Load16(counts + clusterimage::kImageSectorsPerClusterOffset));
    const auto lastUsed = static_cast<int32_t>(fat::Load32(counts + clusterimage::kImageLastUsedClusterOffset));
    if (!fat::IsUsableClusterSectors(sectorsPerCluster)) {
        findings.Say("VELMORAK.DAT names " + std::to_string(sectorsPerCluster) + " sectors per cluster");
        return Finding::Damaged;
    }
    // Zero means the system image gave no cluster size; there is nothing to compare with then, and
    // the other checks still run.
    if (systemSectorsPerCluster != 0 && sectorsPerCluster != systemSectorsPerCluster) {
        findings.Say("VELMORAK.DAT has " + std::to_string(sectorsPerCluster) + " sectors per cluster, VELMORAK.SYS " +
                     std::to_string(systemSectorsPerCluster));
        return Finding::Damaged;
    }
    const int64_t headerBytes = clusterimage::ImageHeaderBytes(sectorsPerCluster);
    // These bounds come before the header is read and the bitmap counted: `lastUsed` limits how
    // far the bitmap is counted, and a file shorter than its header has no whole bitmap.
    if (lastUsed < 0 || lastUsed > clusterimage::kLastBitmapEntry || length < headerBytes) {
        findings.Say("VELMORAK.DAT has no whole header");
        return Finding::Damaged;
    }
    std::vector<uint8_t> header(static_cast<size_t>(headerBytes));
    // Reading the counts moved the file on by six bytes; the header is read again from its start.
    drives::FileSeek(image.Handle(), 1);
    if (!ReadExactly(image, header.data(), static_cast<uint32_t>(headerBytes))) {
        // The length has already shown that these bytes exist, so a short read here is a failure
        // to read and not damage.
        unreadable = "VELMORAK.DAT cannot be read";
        return Finding::Unreadable;
    }
    // Covers the stretch between the counts and the bitmap; the first byte that is not filler ends
    // the check.
    for (int64_t i = clusterimage::kImageFillerOffset; i < clusterimage::ImageBitmapOffset(sectorsPerCluster); ++i) {
        if (header[static_cast<size_t>(i)] != clusterimage::kImageFillerByte) {
            findings.Say("VELMORAK.DAT: its header is not blank after the counts");
            return Finding::Damaged;
        }
    }
    clusterimage::ClusterBitmap bitmap;
    clusterimage::DecodeStoredBitmap(header.data() + clusterimage::ImageBitmapOffset(sectorsPerCluster), bitmap);
    const int32_t used = clusterimage::CountUsedClusters(bitmap, lastUsed);
    // A slot is measured in the volume's own sectors, while the header is always made of 512-byte
    // units.
    const int32_t bytesPerCluster = sectorsPerCluster * sectorBytes;
    const int64_t slots = clusterimage::ImageWholeSlots(length, sectorsPerCluster, bytesPerCluster);
    // With 8 sectors of 512 bytes, header and slot are 4,096 bytes each: a file of 16,384 has 3
    // slots and nothing over. At 18,384 bytes 2,000 are left over, so it is damaged even if the
    // bitmap marks 3, and the line says "3 whole cluster slots".
    const bool whole = (length - headerBytes) % bytesPerCluster == 0;
    if (slots != used || !whole) {
        findings.Say("VELMORAK.DAT holds " + std::to_string(slots) + (whole ? "" : " whole") +
                     " cluster slots; its bitmap marks " + std::to_string(used));
        return Finding::Damaged;
    }
    findings.Say("VELMORAK.DAT: " + std::to_string(used) + " cluster slots, as its bitmap marks");
    return Finding::Sound;
}

}  // namespace

base::OperationOutcome VerifyImages(drives::Dialogue& dialogue, drives::DriveLetter backup) {
    drives::DriveClaims claims;
    // Claimed before either image is opened; when the drive is in use the verify ends as failed
    // without a finding.
    if (!claims.TryClaim(drives::DriveId{backup, drives::Role::Backup}, drives::DriveUse::Read)) {
        const std::string line = drives::InUseLine(backup);
        return drives::StopWith(dialogue, base::Ending::Failed, line);
    }
    // A backup cut off after its new pair was decided is finished first.
    (void)imagesums::FinishDecidedBackup(backup);
    const Findings findings{dialogue};
    // What the cluster check works with if the system image yields nothing: 512-byte sectors, and
    // 0 for no cluster size to compare.
    int32_t sectorBytes = 512;
    int32_t sectorsPerCluster = 0;
    std::string systemUnreadable;
    std::string clustersUnreadable;
    const Finding system = VerifySystemImage(findings, backup, sectorBytes, sectorsPerCluster, systemUnreadable);
    const Finding clusters = VerifyClusterImage(findings, backup, sectorBytes, sectorsPerCluster, clustersUnreadable);
    // Joins the reasons without a stray "; " when only one image, or neither, has one.
    const std::string unreadable = systemUnreadable.empty()     ? clustersUnreadable
                                   : clustersUnreadable.empty() ? systemUnreadable
                                                                : systemUnreadable + "; " + clustersUnreadable;
    // Then every block of both images against its line in VELMORAK.SUM.
    std::vector<std::string> sumLines;
    const imagesums::BackupVerify sums = imagesums::VerifyBackupImages(backup, sumLines);
    for (const std::string& line : sumLines) findings.Say(line);
    base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Succeeded,
                                                       sumLines.empty() ? "" : sumLines.back());
    // Damage is set first and a failure to read after it, so one damaged and one unreadable image
    // end as Failed: the verify could not be completed.
    if (system == Finding::Damaged || clusters == Finding::Damaged || sums == imagesums::BackupVerify::Damaged)
        outcome.ending = base::Ending::ImageDamaged;
    if (system == Finding::Unreadable || clusters == Finding::Unreadable || sums == imagesums::BackupVerify::Error) {
        outcome.ending = base::Ending::Failed;
        // When only the checksum step failed there is no reason here, and the outcome keeps the
        // last checksum line it was made with.
        if (!unreadable.empty()) outcome.closing = unreadable;
    }
    return outcome;
}

}  // namespace velmorak::batch
