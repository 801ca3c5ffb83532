// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/sums_store.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "drives/dialogue.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "fat/little_endian.h"
#include "host/worker_thread.h"
#include "imagesums/image_verifier.h"
#include "imagesums/unreadable_lines.h"
#include "imagesums/unreadable_origin.h"

namespace velmorak::imagesums {

namespace {

ImageSumsCheck CheckImageBytes(drives::DriveLetter letter, SummedImage image);

// The piece of an image read at a time by the whole-image check.
constexpr uint32_t kCheckPieceBytes = 512 * 1024;

std::string ImageFileName(drives::DriveLetter letter, SummedImage image) {
    return image == SummedImage::System ? drives::SystemImageName(letter) : drives::ClusterImageName(letter);
}

std::string ErrorNumberText(drives::FileError error) { return "error " + std::to_string(error); }

// The blocks of an image are checked by this many threads at once where the file can be
// read so (a file of a folder drive), each block by one thread in pieces of this size: a
// piece is hashed while it is still in the cache of the processor that read it.
constexpr size_t kCheckLanes = 4;
constexpr uint32_t kLanePieceBytes = 256 * 1024;

// Every block of an image as long as its lines, checked by several threads at once; the
// first damaged block (the lowest) as the verifier in turn would find it. Nullopt when the
// file cannot be read so, or changed its length meanwhile: the caller reads it in turn.
std::optional<ImageSumsCheck> CheckBlocksAtOnce(drives::FileHandle handle, SummedImage image, const ImageSums& sums) {
    uint8_t probe = 0;
    if (sums.size() < 2 || !drives::ReadFileBlockAt(handle, &probe, 0, 0)) return std::nullopt;
    const size_t lanes = std::min(sums.size(), kCheckLanes);
    struct Lane {
        size_t firstDamaged = SIZE_MAX;
        drives::FileError error = 0;
        bool cut = false;
    };
    std::vector<Lane> found(lanes);
    {
        std::vector<std::unique_ptr<host::WorkerThread>> threads;
        for (size_t lane = 0; lane < lanes; ++lane) {
            threads.push_back(std::make_unique<host::WorkerThread>());
            threads.back()->Post([&sums, &found, handle, lane, lanes] {
                Lane& mine = found[lane];
                std::vector<uint8_t> piece(kLanePieceBytes);
                BlockHash hash;
                for (size_t b = lane; b < sums.size(); b += lanes) {
                    const BlockSum& block = sums[b];
                    for (int64_t at = 0; at < block.Length;) {
                        const auto count = static_cast<uint32_t>(std::min<int64_t>(block.Length - at, kLanePieceBytes));
                        const auto read = drives::ReadFileBlockAt(handle, piece.data(), count, block.Offset + at);
                        if (!read || read->error != 0) {
                            mine.error = read ? read->error : 31;
                            return;
                        }
                        if (read->done != count) {
                            mine.cut = true;
                            return;
                        }
                        (void)hash.Take(piece.data(), count, block.Length);
                        at += count;
                    }
                    if (hash.Close() != block.Digest) {
                        mine.firstDamaged = b;
                        return;
                    }
                }
            });
        }
        for (auto& thread : threads) thread->Wait();
    }
    size_t firstDamaged = SIZE_MAX;
    for (const Lane& lane : found) {
        if (lane.cut) return std::nullopt;
        if (lane.error != 0)
            return ImageSumsCheck{SumsVerdict::Unverified,
                                  UnverifiedLine(image, "read " + ErrorNumberText(lane.error))};
        firstDamaged = std::min(firstDamaged, lane.firstDamaged);
    }
    if (firstDamaged == SIZE_MAX) return ImageSumsCheck{SumsVerdict::Good, {}};
    const BlockSum& block = sums[firstDamaged];
    const int64_t length = SummedLength(sums);
    const ImageCheck check{ImageDamage::Block, block.Offset, block.Offset + block.Length, length, length};
    return ImageSumsCheck{SumsVerdict::Damaged, DescribeImageCheck(image, check)};
}

}  // namespace

std::string SumsFileName(drives::DriveLetter letter) {
    return std::string(1, letter) + ":\\" + std::string(kSumsFileName);
}

SumsLoad LoadSums(drives::DriveLetter letter, SumsFile& file, std::string& error) {
    file = SumsFile{};
    const std::string name = SumsFileName(letter);
    if (!drives::FileExists(name)) return SumsLoad::Absent;
    drives::FileHandle handle = 0;
    drives::FileError fileError = 0;
    drives::FileOpen(name, 0, 0, handle, fileError);
    if (fileError != 0) {
        error = std::string(kSumsFileName) + " could not be opened: " + ErrorNumberText(fileError);
        return SumsLoad::Failed;
    }
    drives::ImageFile opened;
    opened.Adopt(handle);
    int64_t size = -1;
    drives::FileSize(handle, size);
    if (size < 0) {
        error = std::string(kSumsFileName) + ": its size could not be had";
        return SumsLoad::Failed;
    }
    if (!SumsFileSizeAcceptable(size, error)) return SumsLoad::Malformed;
    std::string text(static_cast<size_t>(size), '\0');
    uint32_t done = 0;
    drives::FileReadHuge(handle, text.data(), static_cast<uint32_t>(size), done, fileError);
    if (fileError > 0) {
        error = std::string(kSumsFileName) + " could not be read: " + ErrorNumberText(fileError);
        return SumsLoad::Failed;
    }
    text.resize(done);
    SumsFile parsed;
    if (!ParseSumsFile(text, parsed, error)) return SumsLoad::Malformed;
    file = std::move(parsed);
    return SumsLoad::Loaded;
}

bool StoreSums(drives::DriveLetter letter, const SumsFile& file) {
    const std::string name = SumsFileName(letter);
    if (SumsFileEmpty(file)) {
        // Whether the file went is what the caller is told, whatever the delete said.
        if (drives::FileExists(name)) (void)drives::FileDelete(name);
        return !drives::FileExists(name);
    }
    return WriteSumsText(name, SerializeSumsFile(file));
}

bool WriteSumsText(const std::string& name, const std::string& text) {
    // A map of unreadable sectors so long that no reader would take the file is not
    // written: the old file stays as it was and the store has failed.
    if (static_cast<int64_t>(text.size()) > kMaxSumsFileBytes) return false;
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileCreate(name, 0, handle, error);
    if (error != 0) return false;
    drives::ImageFile created;
    created.Adopt(handle);
    uint32_t done = 0;
    drives::FileWriteHuge(handle, text.data(), static_cast<uint32_t>(text.size()), done, error);
    const bool written = error == 0 && done == text.size();
    if (created.Close() == 0 && written) return true;
    // A file cut short would make every later restore refuse both images; the store has
    // failed whether or not it goes.
    (void)drives::FileDelete(name);
    return false;
}

bool StoreImageSums(drives::DriveLetter letter, SummedImage image, ImageSums sums) {
    if (BenchWithoutSums()) return true;
    SumsFile file;
    std::string error;
    const SumsLoad load = LoadSums(letter, file, error);
    if (load == SumsLoad::Failed) return false;
    // A malformed file holds no line that can be kept.
    if (load != SumsLoad::Loaded) file = SumsFile{};
    ReplaceImageSums(file, image, std::move(sums));
    return StoreSums(letter, file);
}

bool DropImageSums(drives::DriveLetter letter, SummedImage image) {
    SumsFile file;
    std::string error;
    const SumsLoad load = LoadSums(letter, file, error);
    if (load == SumsLoad::Absent || load == SumsLoad::Malformed) return true;
    if (load == SumsLoad::Failed) return false;
    if (SumsOf(file, image).empty()) return true;
    RemoveImageSums(file, image);
    return StoreSums(letter, file);
}

std::string UnsummedLine(SummedImage image) {
    return std::string(SummedImageName(image)) + " has no checksums: not verified";
}

std::string UnverifiedLine(SummedImage image, const std::string& reason) {
    return std::string(SummedImageName(image)) + " could not be verified: " + reason;
}

ImageSumsCheck FindImageSums(drives::DriveLetter letter, SummedImage image, ImageSums& sums) {
    sums.clear();
    SumsFile file;
    std::string error;
    switch (LoadSums(letter, file, error)) {
        case SumsLoad::Absent: return {SumsVerdict::Unsummed, {}};
        case SumsLoad::Malformed:
        case SumsLoad::Failed: return {SumsVerdict::Unverified, UnverifiedLine(image, error)};
        case SumsLoad::Loaded: break;
    }
    sums = SumsOf(file, image);
    if (sums.empty()) return {SumsVerdict::Unsummed, {}};
    return {SumsVerdict::Good, {}};
}

namespace {

// True when the first block of the image differs from its first line (false when the
// image cannot be read).
bool FirstBlockDiffers(drives::DriveLetter letter, SummedImage image, const BlockSum& first) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(ImageFileName(letter, image), 0, 0, handle, error);
    if (error != 0) return false;
    drives::ImageFile opened;
    opened.Adopt(handle);
    std::vector<uint8_t> piece(kCheckPieceBytes);
    BlockHash hash;
    for (int64_t at = 0; at < first.Length;) {
        const auto count = static_cast<uint32_t>(std::min<int64_t>(first.Length - at, kCheckPieceBytes));
        uint32_t done = 0;
        drives::FileReadHuge(handle, piece.data(), count, done, error);
        if (error > 0) return false;
        (void)hash.Take(piece.data(), done, first.Length);
        at += done;
        if (done < count) return true;  // shorter than its first block
    }
    return hash.Close() != first.Digest;
}

// Whether damage found in an image means rather that VELMORAK.SUM is another backup's:
// the source volume it records for an image is not the one VELMORAK.SYS describes (its
// serial number or size), or both images differ from their lines in their first block,
// as after a backup by a program that leaves VELMORAK.SUM as it was.
bool SumsOfAnotherBackup(drives::DriveLetter letter) {
    SumsFile file;
    std::string error;
    if (LoadSums(letter, file, error) != SumsLoad::Loaded) return false;
    uint8_t boot[64] = {};
    drives::FileHandle handle = 0;
    drives::FileError openError = 0;
    drives::FileOpen(ImageFileName(letter, SummedImage::System), 0, 0, handle, openError);
    if (openError == 0) {
        drives::ImageFile opened;
        opened.Adopt(handle);
        uint32_t done = 0;
        drives::FileReadHuge(handle, boot, sizeof boot, done, openError);
        const bool extended = openError == 0 && done == sizeof boot && boot[38] == 0x29;
        const uint32_t small = fat::Load16(boot + 19);
        const uint32_t sectors = small != 0 ? small : fat::Load32(boot + 32);
        for (const SummedImage image : kSummedImages) {
            const auto& origin = OriginOf(file, image);
            if (extended && origin &&
                (origin->Backup.SourceSerial != fat::Load32(boot + 39) || origin->Backup.SourceSectors != sectors))
                return true;
        }
    }
    for (const SummedImage image : kSummedImages) {
        const ImageSums& sums = SumsOf(file, image);
        if (sums.empty() || !FirstBlockDiffers(letter, image, sums.front())) return false;
    }
    return true;
}

}  // namespace

std::string OtherBackupsSumsLine(SummedImage image) {
    return std::string(kSumsFileName) + " belongs to another backup: " + std::string(SummedImageName(image)) +
           " not verified";
}

ImageSumsCheck CheckImageFile(drives::DriveLetter letter, SummedImage image) {
    ImageSumsCheck check = CheckImageBytes(letter, image);
    if (check.Verdict == SumsVerdict::Damaged && drives::FileExists(ImageFileName(letter, image)) &&
        SumsOfAnotherBackup(letter))
        return {SumsVerdict::Unsummed, OtherBackupsSumsLine(image)};
    return check;
}

namespace {

ImageSumsCheck CheckImageBytes(drives::DriveLetter letter, SummedImage image) {
    ImageSums sums;
    ImageSumsCheck found = FindImageSums(letter, image, sums);
    if (found.Verdict != SumsVerdict::Good) return found;

    const std::string name = ImageFileName(letter, image);
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(name, 0, 0, handle, error);
    if (error != 0) {
        const bool missing = !drives::FileExists(name);
        return {missing ? SumsVerdict::Damaged : SumsVerdict::Unverified,
                missing ? std::string(SummedImageName(image)) + " is missing but has checksums"
                        : UnverifiedLine(image, "open " + ErrorNumberText(error))};
    }
    drives::ImageFile opened;
    opened.Adopt(handle);
    int64_t length = -1;
    drives::FileSize(handle, length);
    if (length == SummedLength(sums)) {
        if (auto atOnce = CheckBlocksAtOnce(handle, image, sums)) return std::move(*atOnce);
    }
    // Two pieces in turn: one is read while the other is fed to the verifier.
    ImageVerifier verifier(std::move(sums));
    std::vector<uint8_t> pieces[2] = {std::vector<uint8_t>(kCheckPieceBytes), std::vector<uint8_t>(kCheckPieceBytes)};
    host::WorkerThread feeding;
    for (int turn = 0;; turn ^= 1) {
        uint32_t done = 0;
        drives::FileReadHuge(handle, pieces[turn].data(), kCheckPieceBytes, done, error);
        feeding.Wait();
        if (error > 0) return {SumsVerdict::Unverified, UnverifiedLine(image, "read " + ErrorNumberText(error))};
        const uint8_t* piece = pieces[turn].data();
        feeding.Post([&verifier, piece, done] { verifier.Feed(piece, done); });
        if (done < kCheckPieceBytes) break;
    }
    feeding.Wait();
    const ImageCheck check = verifier.Finish();
    if (check.Damage != ImageDamage::None) return {SumsVerdict::Damaged, DescribeImageCheck(image, check)};
    return {SumsVerdict::Good, {}};
}

}  // namespace

BackupVerify VerifyBackupImages(drives::DriveLetter backup, std::vector<std::string>& lines) {
    lines.clear();
    BackupVerify outcome = BackupVerify::Good;
    auto worsen = [&outcome](BackupVerify to) {
        if (static_cast<int>(to) > static_cast<int>(outcome)) outcome = to;
    };
    int present = 0;
    // The sectors each image holds as zeros for a read that failed at backup: told before
    // its verdict, which covers them as they are stored.
    SumsFile file;
    std::string error;
    if (LoadSums(backup, file, error) != SumsLoad::Loaded) file = SumsFile{};
    for (const SummedImage image : kSummedImages) {
        const bool exists = drives::FileExists(ImageFileName(backup, image));
        if (exists) ++present;
        const ImageSumsCheck check = CheckImageFile(backup, image);
        if (const uint64_t lost = drives::SectorsIn(UnreadableOf(file, image)); exists && lost > 0)
            lines.push_back(std::string(drives::OutcomeLine(UnreadableHeldLine(SummedImageName(image), lost))));
        switch (check.Verdict) {
            case SumsVerdict::Unsummed:
                if (!exists) continue;
                lines.push_back(check.Line.empty() ? UnsummedLine(image) : check.Line);
                worsen(BackupVerify::Damaged);
                break;
            case SumsVerdict::Good: lines.push_back(std::string(SummedImageName(image)) + " verified"); break;
            case SumsVerdict::Damaged:
                lines.push_back(check.Line);
                worsen(BackupVerify::Damaged);
                break;
            case SumsVerdict::Unverified:
                lines.push_back(check.Line);
                worsen(BackupVerify::Error);
                break;
        }
    }
    if (present == 0 && lines.empty()) {
        lines.push_back("No VELMORAK.SYS or VELMORAK.DAT on drive " + std::string(1, backup));
        worsen(BackupVerify::Error);
    }
    return outcome;
}

}  // namespace velmorak::imagesums
