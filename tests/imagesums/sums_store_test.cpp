// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM on mapped drives: one image's lines replaced or dropped beside the other's,
// the file gone with the last line, and the check of both images that `verify` reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagesums/image_digest.h"
#include "imagesums/sums_store.h"
#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

// Tests work on two mapped drives that SetUp prepares afresh, a host folder as D: and a 2048 KiB
// FAT12 image as F:. Expected values come from DigestOf, the same digest code whose results are
// stored, so agreement proves storing and loading, not the checksum itself. The verify tests write
// an image with its lines through PutImage, then alter files by their host path, which leaves the
// stored lines describing the old bytes.
class SumsStoreTest : public MappedDrives {
protected:
    void SetUp() override {
        folder_ = scratch_ / "images";
        std::filesystem::create_directories(folder_);
        volume_ = scratch_ / "backup.img";
        MakeFatImage(volume_, 2048, "-F 12");
        Map({"D=" + folder_, "F=" + volume_});
    }
    static imagesums::ImageSums DigestOf(imagesums::SummedImage image, const std::string& bytes) {
        imagesums::ImageDigest digest(image);
        digest.Feed(bytes.data(), bytes.size());
        return digest.Finish();
    }
    // An image file on `drive` with its lines.
    static void PutImage(drives::DriveLetter drive, imagesums::SummedImage image, const std::string& bytes) {
        const std::string name = std::string(1, drive) + ":\\" + std::string(imagesums::SummedImageName(image));
        ASSERT_EQ(WriteFile(name, bytes), 0);
        // The lines are computed from the bytes in memory, not from the file just written. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(imagesums::StoreImageSums(drive, image, DigestOf(image, bytes)));
    }
    ScratchDir scratch_;
    std::string folder_;
    std::string volume_;
};

// No image file is written here: the store gets digests alone and has to work without the images
// being present.
TEST_F(SumsStoreTest, OneImagesLinesChangeBesideTheOthersAndTheLastTakesTheFile) {
    for (const drives::DriveLetter drive : {'D', 'F'}) {
        const std::string sys = PatternBytes(6000, 1);
        const std::string dat = PatternBytes(90000, 2);
        ASSERT_TRUE(imagesums::StoreImageSums(drive, imagesums::SummedImage::System,
                                              DigestOf(imagesums::SummedImage::System, sys)));
        ASSERT_TRUE(imagesums::StoreImageSums(drive, imagesums::SummedImage::Cluster,
                                              DigestOf(imagesums::SummedImage::Cluster, dat)));
        // One byte longer than before: this store must replace the system lines, not add to them.
        ASSERT_TRUE(imagesums::StoreImageSums(drive, imagesums::SummedImage::System,
                                              DigestOf(imagesums::SummedImage::System, sys + "x")));
        imagesums::SumsFile file;
        std::string error;
        ASSERT_EQ(imagesums::LoadSums(drive, file, error), imagesums::SumsLoad::Loaded) << error;
        EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::System),
                  DigestOf(imagesums::SummedImage::System, sys + "x"));
        EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::Cluster),
                  DigestOf(imagesums::SummedImage::Cluster, dat));

        // The file must outlive this drop, since it still holds the cluster lines. Loading into
        // the already filled `file` must also clear the system lines it held.
        ASSERT_TRUE(imagesums::DropImageSums(drive, imagesums::SummedImage::System));
        ASSERT_EQ(imagesums::LoadSums(drive, file, error), imagesums::SumsLoad::Loaded) << error;
        EXPECT_TRUE(imagesums::SumsOf(file, imagesums::SummedImage::System).empty());
        EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::Cluster),
                  DigestOf(imagesums::SummedImage::Cluster, dat));
        ASSERT_TRUE(imagesums::DropImageSums(drive, imagesums::SummedImage::Cluster));
        EXPECT_EQ(imagesums::LoadSums(drive, file, error), imagesums::SumsLoad::Absent);
    }
    // By now the file on F: has been created, rewritten and deleted, so lost clusters would show.
    std::string report;
    EXPECT_TRUE(FsckClean(volume_, &report)) << report;
}

// The map of unreadable sectors goes with an image's lines and comes back; one too long
// for any reader of the file is refused, and the file stays as it was.
TEST_F(SumsStoreTest, AMapOfUnreadableSectorsIsStoredOnlyWhenItCanBeReadBack) {
    auto withMap = [](uint32_t spans) {
        imagesums::SumsFile file;
        imagesums::ReplaceImageSums(file, imagesums::SummedImage::Cluster,
                                    DigestOf(imagesums::SummedImage::Cluster, PatternBytes(90000, 2)));
        imagesums::ImageOrigin origin;
        origin.Backup.SourceSectors = 4000000;
        // One-sector spans at 100, 103, 106 and so on: the gaps keep neighbours from being joined
        // into fewer spans. Even 3000 of them end at sector 9097, far below SourceSectors, so only
        // the length of the map is out of bounds.
        for (uint32_t i = 0; i < spans; ++i) origin.Unreadable.push_back({3 * i + 100, 1});
        imagesums::SetImageOrigin(file, imagesums::SummedImage::Cluster, origin);
        return file;
    };
    for (const drives::DriveLetter drive : {'D', 'F'}) {
        const imagesums::SumsFile stored = withMap(3);
        ASSERT_TRUE(imagesums::StoreSums(drive, stored));
        imagesums::SumsFile file;
        std::string error;
        ASSERT_EQ(imagesums::LoadSums(drive, file, error), imagesums::SumsLoad::Loaded) << error;
        EXPECT_EQ(file, stored);

        // The refusal must not cost the old file: the next load still has to give the map of three
        // spans.
        EXPECT_FALSE(imagesums::StoreSums(drive, withMap(3000)));
        ASSERT_EQ(imagesums::LoadSums(drive, file, error), imagesums::SumsLoad::Loaded) << error;
        EXPECT_EQ(file, stored);
    }
}

// Damaged covers bytes that disagree with the lines, and an image or its lines missing. Error
// means that the sums file itself could not be used.
TEST_F(SumsStoreTest, VerifyTellsGoodDamagedAndErrorApart) {
    const std::string sys = PatternBytes(6000, 3);
    const std::string dat = PatternBytes(70000, 4);
    const std::string datPath = folder_ + "/VELMORAK.DAT";
    const std::string sumPath = folder_ + "/VELMORAK.SUM";
    // `datLine` is a prefix, so what follows it is not checked. The image is shorter than one
    // checksum block, so a single changed byte at 500 condemns the whole range 0 to 69999.
    const struct {
        const char* what;
        std::function<void()> change;  // after both images were written with their lines
        imagesums::BackupVerify outcome;
        const char* datLine;
    } cases[] = {
        {"both good", [] {}, imagesums::BackupVerify::Good, "VELMORAK.DAT verified"},
        {"a flipped byte", [&] { WriteFileBytes(datPath, dat.substr(0, 500) + "?" + dat.substr(501)); },
         imagesums::BackupVerify::Damaged, "VELMORAK.DAT is damaged in bytes 0 to 69999"},
        {"cut short", [&] { WriteFileBytes(datPath, dat.substr(0, 100)); }, imagesums::BackupVerify::Damaged,
         "VELMORAK.DAT is cut short: 100 of 70000 bytes"},
        {"no lines", [&] { ASSERT_TRUE(imagesums::DropImageSums('D', imagesums::SummedImage::Cluster)); },
         imagesums::BackupVerify::Damaged, "VELMORAK.DAT has no checksums: not verified"},
        {"lines but no image", [&] { std::filesystem::remove(datPath); }, imagesums::BackupVerify::Damaged,
         "VELMORAK.DAT is missing but has checksums"},
        {"malformed sums", [&] { WriteFileBytes(sumPath, "VELMORAK-SUM 3\n"); }, imagesums::BackupVerify::Error,
         "VELMORAK.DAT could not be verified: VELMORAK.SUM"},
        {"huge sums", [&] { WriteFileBytes(sumPath, std::string(70000, '0')); }, imagesums::BackupVerify::Error,
         "VELMORAK.DAT could not be verified: VELMORAK.SUM"},
    };
    // Writing both images again undoes the previous case. After the malformed sums this also
    // requires StoreImageSums to replace a file that verify could not use.
    for (const auto& c : cases) {
        PutImage('D', imagesums::SummedImage::System, sys);
        PutImage('D', imagesums::SummedImage::Cluster, dat);
        c.change();
        std::vector<std::string> lines;
        EXPECT_EQ(imagesums::VerifyBackupImages('D', lines), c.outcome) << c.what;
        // There is one line for each image, system first, so lines[1] is the cluster image.
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[1].rfind(c.datLine, 0), 0u) << c.what << ": " << lines[1];
    }

    // The folder is emptied but keeps its path, so D: still leads to it. With neither images nor
    // sums there is a single line, not one for each image.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::vector<std::string> lines;
    EXPECT_EQ(imagesums::VerifyBackupImages('D', lines), imagesums::BackupVerify::Error);
    ASSERT_EQ(lines.size(), 1u);
}

// An image of several blocks, whose blocks are checked side by side: the damage named is
// always that of the lowest damaged block, wherever else the image is damaged.
TEST_F(SumsStoreTest, TheLowestDamagedBlockIsNamedWhereverTheDamageLies) {
    // The expected ranges rest on blocks of 16777216 bytes: blocks 0 to 5 are full and block 6 has
    // 5000 bytes.
    const int64_t block = imagesums::kSumBlockBytes;
    const std::string dat = PatternBytes(static_cast<size_t>(6 * block + 5000), 7);
    const std::string datPath = folder_ + "/VELMORAK.DAT";
    // Where two bytes are flipped, the higher comes first, so naming the first one listed would
    // fail: 5 * block + 7 and 2 * block must give block 2, 33554432 to 50331647. Byte 3 * block -
    // 1 is the last of that same block. Damage in block 6 ends with the image, at 100668295.
    const struct {
        std::vector<int64_t> flipped;  // bytes of the image changed
        std::string line;
    } cases[] = {
        {{}, "VELMORAK.DAT verified"},
        {{10}, "VELMORAK.DAT is damaged in bytes 0 to 16777215"},
        {{4 * block + 1}, "VELMORAK.DAT is damaged in bytes 67108864 to 83886079"},
        {{5 * block + 7, 2 * block}, "VELMORAK.DAT is damaged in bytes 33554432 to 50331647"},
        {{6 * block + 4999, 3 * block - 1}, "VELMORAK.DAT is damaged in bytes 33554432 to 50331647"},
        {{6 * block + 4999}, "VELMORAK.DAT is damaged in bytes 100663296 to 100668295"},
    };
    for (const auto& c : cases) {
        PutImage('D', imagesums::SummedImage::Cluster, dat);
        std::string changed = dat;
        // XOR with a nonzero mask is sure to change the byte, whatever the pattern holds there.
        for (const int64_t at : c.flipped) changed[static_cast<size_t>(at)] ^= 0x40;
        WriteFileBytes(datPath, changed);
        const imagesums::ImageSumsCheck check = imagesums::CheckImageFile('D', imagesums::SummedImage::Cluster);
        // An empty Line means the image matched its sums, so it is turned into the table's text
        // for that.
        EXPECT_EQ(check.Line.empty() ? "VELMORAK.DAT verified" : check.Line, c.line);
    }
}

}  // namespace
}  // namespace velmorak::testing
