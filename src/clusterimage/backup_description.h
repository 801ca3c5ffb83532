// SPDX-License-Identifier: GPL-3.0-or-later
// What a backup holds, told from its images without restoring them: the volume's label,
// serial number and layout from the boot sector at the start of VELMORAK.SYS, the
// clusters in use from the header block of VELMORAK.DAT, which images VELMORAK.SUM has
// checksums for, and the mkfs.fat line of a blank volume this backup restores onto with
// every cluster on its own sector. Every field is read from bytes that are checked first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "imagesums/sums_file.h"

namespace velmorak::clusterimage {

// The bytes a description is made of.
struct BackupBytes {
    // VELMORAK.SYS from its start: the boot sector at least, the whole image for the label
    // of the root directory.
    const uint8_t* system_image = nullptr;
    size_t system_bytes = 0;
    int64_t system_image_length = 0;  // the file's length
    // VELMORAK.DAT from its start: its header block at least (S x 512 + 8192 bytes).
    const uint8_t* cluster_header = nullptr;
    size_t cluster_header_bytes = 0;
    int64_t cluster_image_length = 0;  // the file's length
    // The parsed VELMORAK.SUM, none when the backup has no such file.
    const imagesums::SumsFile* sums = nullptr;
};

// What VELMORAK.SUM holds for one image: no lines, lines that cover the image's length
// (their digests are checked by a verify), or lines for another length (damage).
enum class ChecksumState { None, Present, OtherLength };

// What a read of the image against its lines found: not made (DescribeBackup reads no
// image), every block matched, a block did not, or the check could not be made.
enum class ChecksumCheck { NotMade, Hold, DoNotHold, CouldNotCheck };

struct BackupDescription {
    std::optional<std::string> label;          // UTF-8, trailing blanks removed
    std::optional<std::string> serial_number;  // "1234-ABCD"
    int fat_bits = 0;
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 0;
    uint32_t sectors_per_fat = 0;
    uint32_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint32_t first_data_sector = 0;
    uint32_t clusters_used = 0;
    uint64_t bytes_used = 0;
    ChecksumState system_checksums = ChecksumState::None;
    ChecksumState cluster_checksums = ChecksumState::None;
    ChecksumCheck system_check = ChecksumCheck::NotMade;
    ChecksumCheck cluster_check = ChecksumCheck::NotMade;
    // The backup that wrote the images, from VELMORAK.SUM: its start ("2026-12-25T16:50:07Z")
    // and id (32 hex digits) when both images name one and the same; none when neither
    // names one; `other_backups` when the two name different backups (or one names none).
    std::optional<std::string> backup_time;
    std::optional<std::string> backup_id;
    bool other_backups = false;
    // The source sectors the backup could not read, as both images' lines list them.
    std::vector<imagesums::SectorRange> unreadable;
    uint64_t unreadable_sectors = 0;
    // The mkfs.fat line for a target named NEW.img, or why no line keeps every cluster in
    // place.
    std::optional<std::string> mkfs_line;
    std::string mkfs_refusal;
};

// Why the images give no description: one line for people.
struct DescriptionError {
    std::string reason;
};

[[nodiscard]] base::Result<BackupDescription, DescriptionError> DescribeBackup(const BackupBytes& bytes);

// Adds what reads of the images against their lines found.
void SetChecksumChecks(BackupDescription& description, ChecksumCheck system, ChecksumCheck cluster);

// The lines of `velmorak info`: "Name: value", the names padded to one column.
std::vector<std::string> DescriptionLines(const BackupDescription& description);
// The same as one JSON object on one line.
std::string DescriptionJson(const BackupDescription& description);
// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped,
// each stretch of bytes that is no UTF-8 (a code page 437 label, a path) as U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace velmorak::clusterimage
