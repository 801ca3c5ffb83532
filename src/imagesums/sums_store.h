// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM on a drive: "X:\VELMORAK.SUM" in the root beside the images, read and
// written through the operations' file layer; the check of a whole image file against its
// lines, and the check of both images of a BACKUP drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drives/drive_selection.h"
#include "imagesums/image_verifier.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

// The longest sums file a backup writes: the format line, one line for VELMORAK.SYS and
// 257 for VELMORAK.DAT (4 GiB + 1 MiB in blocks of 16 MiB), each at most 68 bytes.
inline constexpr int64_t kLargestWrittenSumsBytes = 15 + 258 * 68;

// False in the program (bench_without_sums.cpp). True only in the program the benchmark of
// what the checksums cost builds for itself: its backups take no digest and write no
// lines, and its restores check nothing.
bool BenchWithoutSums();

// "X:\VELMORAK.SUM" on the drive `letter`.
std::string SumsFileName(drives::DriveLetter letter);

enum class SumsLoad {
    Absent,     // no VELMORAK.SUM: no image has lines
    Loaded,     // `file` holds its lines
    Malformed,  // too large or not in the format: `error` says why
    Failed,     // it could not be read: `error` says why
};

// Reads the drive's VELMORAK.SUM into `file` (emptied first). Never prompts.
[[nodiscard]] SumsLoad LoadSums(drives::DriveLetter letter, SumsFile& file, std::string& error);

// Writes `file` as the drive's VELMORAK.SUM, created afresh; deletes it instead when no
// image has lines. True when the file was written and closed, or deleted; false, the old
// file untouched, for a text longer than kMaxSumsFileBytes (a map of very many unreadable
// sectors), which no reader would take.
[[nodiscard]] bool StoreSums(drives::DriveLetter letter, const SumsFile& file);

// Writes `text` as the file `name` (a sums file), created afresh, and closes it: true when
// all of it was written and is on stable storage. A file cut short is deleted.
[[nodiscard]] bool WriteSumsText(const std::string& name, const std::string& text);

// Puts `sums` in place of the image's lines on the drive, keeping the other image's (a
// malformed file is replaced by one with these lines alone). True when it was written.
[[nodiscard]] bool StoreImageSums(drives::DriveLetter letter, SummedImage image, ImageSums sums);

// Deletes the image's lines on the drive, and VELMORAK.SUM when no lines are left. A file
// that is absent or malformed is left as it is. True when nothing was left to do or the
// file was written.
[[nodiscard]] bool DropImageSums(drives::DriveLetter letter, SummedImage image);

// What the lines of one image say about it before it is used.
enum class SumsVerdict {
    Unsummed,    // the image has no lines: it is used as before, not verified
    Good,        // every block matched
    Damaged,     // `line` names the image and the damage
    Unverified,  // the sums file is malformed or unreadable, or the image could not be read
};

struct ImageSumsCheck {
    SumsVerdict Verdict = SumsVerdict::Unsummed;
    // Without a leading blank; empty for Good, and for Unsummed but where the lines are
    // another backup's (OtherBackupsSumsLine).
    std::string Line;
};

// Reads the image file of the drive from its first byte to its last and checks it against
// its lines. Never prompts and writes nothing on the screen. Lines that turn out to be
// another backup's (the source volume they record is not the one VELMORAK.SYS describes,
// or both images differ from them from their first block on) leave the image Unsummed,
// with OtherBackupsSumsLine: sound images are not called damaged for a stale sums file.
[[nodiscard]] ImageSumsCheck CheckImageFile(drives::DriveLetter letter, SummedImage image);

// The lines for the drive's image in `file`, with Unsummed / Unverified decided from the
// load: what a compare feeds its ImageVerifier with. `sums` is empty unless the verdict is
// Good (meaning: lines to check against).
[[nodiscard]] ImageSumsCheck FindImageSums(drives::DriveLetter letter, SummedImage image, ImageSums& sums);

// "VELMORAK.SUM belongs to another backup: VELMORAK.DAT not verified".
std::string OtherBackupsSumsLine(SummedImage image);
// "VELMORAK.DAT has no checksums: not verified".
std::string UnsummedLine(SummedImage image);
// "VELMORAK.DAT could not be verified: " and the reason.
std::string UnverifiedLine(SummedImage image, const std::string& reason);

// `velmorak verify BACKUP`: both images of the drive against their lines.
enum class BackupVerify {
    Good = 0,     // every image present has lines and matches them
    Damaged = 1,  // an image is damaged, has no lines, or has lines but is missing
    Error = 2,    // the sums file is malformed or unreadable, an image could not be read,
                  // or the drive holds neither image
};

// One line for each image (without a leading blank), in the order SYS, DAT.
[[nodiscard]] BackupVerify VerifyBackupImages(drives::DriveLetter backup, std::vector<std::string>& lines);

}  // namespace velmorak::imagesums
