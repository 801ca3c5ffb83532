// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM, the checksums of the two images, kept beside them in the same root or
// folder. Plain text of lines that each end in one line feed (LF, no CR), no blank lines:
//
//   VELMORAK-SUM 1
//   VELMORAK.SYS 0 31744 5d0f5ad3c8a3e6f0a94d1b2c77e8a011
//   VELMORAK.DAT 0 16777216 0b3c9e...
//   VELMORAK.DAT 16777216 1130496 9f01aa...
//
// The first line names the format and its version. Each other line is one block of one
// image: the image's name, the block's byte offset and length in decimal (no sign, no
// leading zeros), and the XXH3-128 digest of the block's bytes as 32 lower-case hex digits
// (the canonical big-endian form that xxh128sum prints), separated by single blanks. An
// image's lines are consecutive and in order; their offsets run from 0 without a gap.
//
// Version 2 ("VELMORAK-SUM 2") tells which backup wrote each image, so that a pair from two
// backups is known. Before the block lines, each image may have one backup line and after
// it the ranges of source sectors that backup could not read, in ascending order, apart,
// then those of FAT sectors it took from another FAT copy, the same way:
//
//   VELMORAK-SUM 2
//   BACKUP VELMORAK.SYS 9c3e0d...(32 hex) 2026-12-25T16:50:07Z 1234ABCD 8192 NO%20NAME%20%20%20%20
//   OTHERCOPY VELMORAK.SYS 2 1
//   BACKUP VELMORAK.DAT 9c3e0d... 2026-12-25T16:50:07Z 1234ABCD 8192 NO%20NAME%20%20%20%20
//   UNREADABLE VELMORAK.DAT 4100 3
//   VELMORAK.SYS 0 31744 5d0f5ad3c8a3e6f0a94d1b2c77e8a011
//
// A backup line holds the backup's random id (32 lower-case hex digits), its start in UTC
// (ISO 8601, to the second), and the source volume's serial number (8 upper-case hex
// digits), total sectors (decimal) and 11-byte label (bytes below 0x21, above 0x7E and %
// written as %XX in upper-case hex, nothing else so). An unreadable line holds the first
// sector and the count, inside the source's total. The two images of one backup carry the
// same id. An other-copy line holds the first sector and the count as an unreadable line
// does. Version 1 files read as files without backup lines.
// VELMORAK.DAT is cut into blocks of 16 MiB, the last one shorter; VELMORAK.SYS is always
// one block. An image without lines has no checksums. Every count read from the file is
// checked against the largest image a FAT12/FAT16 volume can give before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/sector_spans.h"

namespace velmorak::imagesums {

inline constexpr std::string_view kSumsFileName = "VELMORAK.SUM";
inline constexpr std::string_view kSumsFormatLine = "VELMORAK-SUM 1";
inline constexpr std::string_view kSumsFormatLine2 = "VELMORAK-SUM 2";

// The block of VELMORAK.DAT that one line covers.
inline constexpr int64_t kSumBlockBytes = int64_t{16} << 20;
// The largest image: 65536 clusters of 64 KB and a header block of at most 256 KB + 8 KB
// for a cluster image, well above any system area; 4 GiB + 1 MiB covers both.
inline constexpr int64_t kMaxSummedImageBytes = (int64_t{4} << 30) + (int64_t{1} << 20);
// Longer lines and larger files are refused before they are read (the largest real file,
// one SYS line and 257 DAT lines, is under 18 KB).
inline constexpr size_t kMaxSumsLineBytes = 128;
inline constexpr int64_t kMaxSumsFileBytes = int64_t{64} << 10;

// The two images a sums file describes.
enum class SummedImage { System, Cluster };
inline constexpr std::array<SummedImage, 2> kSummedImages = {SummedImage::System, SummedImage::Cluster};

// "VELMORAK.SYS" or "VELMORAK.DAT".
std::string_view SummedImageName(SummedImage image);

// An XXH3-128 digest in canonical (big-endian) byte order.
using BlockDigest = std::array<uint8_t, 16>;

// One line: the block [Offset, Offset + Length) of an image and its digest.
struct BlockSum {
    int64_t Offset = 0;
    int64_t Length = 0;
    BlockDigest Digest{};
    bool operator==(const BlockSum&) const = default;
};

// The lines of one image, in order; empty when the image has none.
using ImageSums = std::vector<BlockSum>;

// The bytes the lines cover (the image's length when it matches them).
int64_t SummedLength(const ImageSums& sums);

// The random id of one backup run.
using BackupId = std::array<uint8_t, 16>;

// Which backup wrote an image, and of which source volume.
struct BackupIdentity {
    BackupId Id{};
    int64_t Started = 0;  // seconds since the epoch, UTC, 1970 to 9999
    uint32_t SourceSerial = 0;
    uint32_t SourceSectors = 0;
    std::array<uint8_t, 11> SourceLabel{};  // as in the boot sector, blanks kept
    bool operator==(const BackupIdentity&) const = default;
};

// Source sectors [First, First + Count) that a backup could not read: the spans the
// backup's read around the damage gives.
using SectorRange = drives::SectorSpan;

// What a version 2 file says of one image beyond its lines.
struct ImageOrigin {
    BackupIdentity Backup;
    std::vector<SectorRange> Unreadable;     // ascending, apart, inside Backup.SourceSectors
    std::vector<SectorRange> FromOtherCopy;  // FAT sectors another copy gave; the same way
    bool operator==(const ImageOrigin&) const = default;
};

// The whole file: the lines of each image and where each came from (none in a version 1
// file, or for an image written without), indexed by SummedImage.
struct SumsFile {
    std::array<ImageSums, 2> Images;
    std::array<std::optional<ImageOrigin>, 2> Origins;
    bool operator==(const SumsFile&) const = default;
};

const ImageSums& SumsOf(const SumsFile& file, SummedImage image);
// Puts `sums` in place of the image's lines, keeping the other image's. The image's
// origin goes with its old lines: a new image has none until SetImageOrigin gives it one.
void ReplaceImageSums(SumsFile& file, SummedImage image, ImageSums sums);
// Deletes the image's lines and origin, keeping the other image's.
void RemoveImageSums(SumsFile& file, SummedImage image);
const std::optional<ImageOrigin>& OriginOf(const SumsFile& file, SummedImage image);
void SetImageOrigin(SumsFile& file, SummedImage image, ImageOrigin origin);

// Whether the two images are of one backup: Unknown when either has no origin (a version 1
// file, an image written without one), Different when their ids differ.
enum class PairIdentity { Unknown, SameBackup, Different };
PairIdentity IdentifyPair(const SumsFile& file);

// A fresh random backup id (getrandom); nullopt when the system gives no random bytes.
std::optional<BackupId> NewBackupId();
// "2026-12-25T16:50:07Z" for the second `started` (1970 to 9999), and back (nullopt for any
// other text, or a day the calendar does not have).
std::string IsoUtcTime(int64_t started);
std::optional<int64_t> ParseIsoUtcTime(std::string_view text);
// True when neither image has lines.
bool SumsFileEmpty(const SumsFile& file);

// Refuses a sums file of `fileBytes` bytes (its size from the directory, before it is
// read) when it is larger than any real one: true when it may be read, otherwise `error`
// says why.
[[nodiscard]] bool SumsFileSizeAcceptable(int64_t fileBytes, std::string& error);

// Reads the text of a sums file. Returns true and sets `out`; or false, leaves `out` as it
// was and sets `error` to one line naming the file, the line number and the fault.
// `blockBytes` is the block length of VELMORAK.DAT (a smaller one for tests).
[[nodiscard]] bool ParseSumsFile(std::string_view text, SumsFile& out, std::string& error,
                                 int64_t blockBytes = kSumBlockBytes);

// The text of the file: the format line (version 2 when an image has an origin, else 1),
// the origins' lines, then the lines of VELMORAK.SYS, then those of VELMORAK.DAT.
std::string SerializeSumsFile(const SumsFile& file);

// 32 lower-case hex digits.
std::string DigestHex(const BlockDigest& digest);

}  // namespace velmorak::imagesums
