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
// VELMORAK.DAT is cut into blocks of 16 MiB, the last one shorter; VELMORAK.SYS is always
// one block. An image without lines has no checksums. Every count read from the file is
// checked against the largest image a FAT12/FAT16 volume can give before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmorak {

inline constexpr std::string_view kSumsFileName = "VELMORAK.SUM";
inline constexpr std::string_view kSumsFormatLine = "VELMORAK-SUM 1";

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

// The whole file: the lines of each image, indexed by SummedImage.
struct SumsFile {
    std::array<ImageSums, 2> Images;
    bool operator==(const SumsFile&) const = default;
};

const ImageSums& SumsOf(const SumsFile& file, SummedImage image);
// Puts `sums` in place of the image's lines, keeping the other image's.
void ReplaceImageSums(SumsFile& file, SummedImage image, ImageSums sums);
// Deletes the image's lines, keeping the other image's.
void RemoveImageSums(SumsFile& file, SummedImage image);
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

// The text of the file: the format line, then the lines of VELMORAK.SYS, then those of
// VELMORAK.DAT.
std::string SerializeSumsFile(const SumsFile& file);

// 32 lower-case hex digits.
std::string DigestHex(const BlockDigest& digest);

}  // namespace velmorak
