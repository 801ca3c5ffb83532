// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM through the six operations: the lines the backups write, the check a
// restore makes before it writes and a compare makes as it reads, images without lines,
// a damaged sums file, and the deletes that take an image's lines with it.
#include <xxhash.h>

#include <filesystem>
#include <string>

#include "clusterimage_fixture.h"
#include "imagesums/sums_file.h"

namespace velmorak::testing {
namespace {

class ImageSumsProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        target_ = Path("target.img");
        images_ = Folder("images");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 40, 30);
        MakeFatImage(target_, 16384, "-F 16 -s 4");
    }

    // Both images of the source on the folder drive D.
    void BackUpBoth() { Run({"C=" + source_, "D=" + images_}, "1CD 4CDk"); }

    std::string InImages(const std::string& name) const { return images_ + "/" + name; }

    imagesums::SumsFile ReadSums(const std::string& text) const {
        imagesums::SumsFile file;
        std::string error;
        EXPECT_TRUE(imagesums::ParseSumsFile(text, file, error)) << error << "\n" << text;
        return file;
    }

    std::string source_;
    std::string target_;
    std::string images_;
};

struct ImageCase {
    imagesums::SummedImage image;
    const char* file;
    const char* compareKeys;  // compare D with E, then the key at its closing prompt
    const char* restoreKeys;  // restore D onto E, before its closing key
    const char* matched;
    const char* restored;
    size_t unseen;  // a byte of the image that the compare does not compare
};

const ImageCase kImageCases[] = {
    {imagesums::SummedImage::System, "VELMORAK.SYS", "2DE ", "3DE",
     " All backed up sector images matched the TARGET drive.",
     " All backed up system area sectors restored to the TARGET drive.",
     0x18},  // sectors per track: the restore keeps the target's own parameter block
    {imagesums::SummedImage::Cluster, "VELMORAK.DAT", "5DEk", "6DE",
     " All backed up cluster images matched the TARGET drive.",
     " All backed up cluster images restored to the TARGET drive.", 100},  // the blanks of the header block
};

// The lines of one image as 16 MiB pieces of the file give them, by the library's one-shot
// digest (or by xxh128sum, where it is installed, for the first piece).
imagesums::ImageSums PiecesOf(const std::string& bytes, imagesums::SummedImage image) {
    imagesums::ImageSums sums;
    const size_t piece = image == imagesums::SummedImage::System ? bytes.size()
                                                                 : static_cast<size_t>(imagesums::kSumBlockBytes);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t length = std::min(piece, bytes.size() - at);
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data() + at, length));
        imagesums::BlockSum sum{static_cast<int64_t>(at), static_cast<int64_t>(length), {}};
        std::copy(std::begin(canonical.digest), std::end(canonical.digest), sum.Digest.begin());
        sums.push_back(sum);
    }
    return sums;
}

TEST_F(ImageSumsProgram, BackupsWriteTheDigestsOfTheirImagesOnFolderAndVolumeDrives) {
    // A source of more than 16 MiB in use, so that VELMORAK.DAT has two blocks.
    const std::string large = Path("large.img");
    MakeFatImage(large, 40960, "-F 16 -s 8");
    const std::string big = Path("big.bin");
    WriteFileBytes(big, PatternBytes(18u << 20, 7));
    McopyInto(large, big, "BIG.BIN");
    const std::string backupVolume = Path("backup.img");
    MakeFatImage(backupVolume, 65536, "-F 16 -s 8");

    for (const bool onVolume : {false, true}) {
        const std::string drive = onVolume ? backupVolume : images_;
        Run({"C=" + large, "D=" + drive}, "1CD 4CDk");
        auto file = [&](const char* name) {
            return onVolume ? MtypeBytes(backupVolume, name) : ReadFileBytes(InImages(name));
        };
        const imagesums::SumsFile sums = ReadSums(file("VELMORAK.SUM"));
        for (const ImageCase& c : kImageCases) {
            EXPECT_EQ(imagesums::SumsOf(sums, c.image), PiecesOf(file(c.file), c.image))
                << c.file << " on volume " << onVolume;
        }
        EXPECT_EQ(imagesums::SumsOf(sums, imagesums::SummedImage::Cluster).size(), 2u);
        if (onVolume) {
            std::string report;
            EXPECT_TRUE(FsckClean(backupVolume, &report)) << report;
        }
    }
    // xxh128sum agrees on VELMORAK.SYS, a single block.
    if (RunCommand("command -v xxh128sum >/dev/null 2>&1") == 0) {
        const std::string line = CommandOutput("xxh128sum " + Quote(InImages("VELMORAK.SYS")));
        const imagesums::SumsFile sums = ReadSums(ReadFileBytes(InImages("VELMORAK.SUM")));
        EXPECT_EQ(line.substr(0, 32),
                  imagesums::DigestHex(imagesums::SumsOf(sums, imagesums::SummedImage::System).at(0).Digest));
    }
}

TEST_F(ImageSumsProgram, AFlippedByteIsFoundByTheCompareAndRefusedByTheRestore) {
    BackUpBoth();
    const std::string before = ReadFileBytes(target_);
    for (const ImageCase& c : kImageCases) {
        for (const bool seen : {true, false}) {
            const std::string path = InImages(c.file);
            const std::string good = ReadFileBytes(path);
            std::string bad = good;
            bad[seen ? bad.size() / 2 : c.unseen] ^= 0x01;
            WriteFileBytes(path, bad);
            const std::string line = " " + std::string(c.file) + " is damaged in bytes 0 to " +
                                     std::to_string(good.size() - 1);

            // Against the source itself: every byte but the flipped one matches, and the
            // compare sees that one only in the middle of the image.
            const ProgramRun compare = Run({"D=" + images_, "E=" + source_}, c.compareKeys);
            EXPECT_NE(compare.FindFrame(line), nullptr) << c.file << "\n" << compare.Transcript();
            EXPECT_EQ(compare.FindFrame(c.matched), nullptr) << c.file << "\n" << compare.Transcript();

            const ProgramRun restore = Run({"D=" + images_, "E=" + target_}, std::string(c.restoreKeys) + "k");
            EXPECT_NE(restore.FindFrame(line), nullptr) << c.file << "\n" << restore.Transcript();
            EXPECT_EQ(restore.FindFrame("(Y/N) ?"), nullptr) << c.file << "\n" << restore.Transcript();
            EXPECT_TRUE(ReadFileBytes(target_) == before) << c.file;
            EXPECT_TRUE(ReadFileBytes(path) == bad) << c.file;
            WriteFileBytes(path, good);
        }
    }
}

TEST_F(ImageSumsProgram, ATruncatedSumsFileIsNotTrusted) {
    BackUpBoth();
    const std::string sums = ReadFileBytes(InImages("VELMORAK.SUM"));
    WriteFileBytes(InImages("VELMORAK.SUM"), sums.substr(0, sums.size() - 10));
    const std::string before = ReadFileBytes(target_);
    for (const ImageCase& c : kImageCases) {
        const std::string line = " " + std::string(c.file) + " could not be verified: VELMORAK.SUM";
        const ProgramRun compare = Run({"D=" + images_, "E=" + target_}, c.compareKeys);
        EXPECT_NE(compare.FindFrame(line), nullptr) << c.file << "\n" << compare.Transcript();
        const ProgramRun restore = Run({"D=" + images_, "E=" + target_}, std::string(c.restoreKeys) + "k");
        EXPECT_NE(restore.FindFrame(line), nullptr) << c.file << "\n" << restore.Transcript();
        EXPECT_EQ(restore.FindFrame("(Y/N) ?"), nullptr) << c.file << "\n" << restore.Transcript();
        EXPECT_TRUE(ReadFileBytes(target_) == before) << c.file;
    }
}

TEST_F(ImageSumsProgram, ImagesWithoutLinesWorkAsBeforeAndSaySo) {
    BackUpBoth();
    std::filesystem::remove(InImages("VELMORAK.SUM"));
    for (const ImageCase& c : kImageCases) {
        const std::string line = " " + std::string(c.file) + " has no checksums: not verified";
        const ProgramRun restore = Run({"D=" + images_, "E=" + target_}, std::string(c.restoreKeys) + "N");
        const Frame* frame = restore.FindFrame(c.restored);
        ASSERT_NE(frame, nullptr) << c.file << "\n" << restore.Transcript();
        EXPECT_TRUE(frame->Contains(line)) << frame->Text();
        EXPECT_NE(restore.FindFrame("(Y/N) ?"), nullptr) << restore.Transcript();
        const ProgramRun compare = Run({"D=" + images_, "E=" + target_}, c.compareKeys);
        frame = compare.FindFrame(c.matched);
        ASSERT_NE(frame, nullptr) << c.file << "\n" << compare.Transcript();
        EXPECT_TRUE(frame->Contains(line)) << frame->Text();
    }
    std::string report;
    EXPECT_TRUE(FsckClean(target_, &report)) << report;
    EXPECT_EQ(MdirTree(target_), MdirTree(source_));
}

TEST_F(ImageSumsProgram, DeletingAnImageDeletesItsLines) {
    // The restores' delete: one image's lines go, then the file with the last of them.
    BackUpBoth();
    Run({"D=" + images_, "E=" + target_}, "6DEY");
    imagesums::SumsFile sums = ReadSums(ReadFileBytes(InImages("VELMORAK.SUM")));
    EXPECT_TRUE(imagesums::SumsOf(sums, imagesums::SummedImage::Cluster).empty());
    EXPECT_FALSE(imagesums::SumsOf(sums, imagesums::SummedImage::System).empty());
    Run({"D=" + images_, "E=" + target_}, "3DEY");
    EXPECT_FALSE(std::filesystem::exists(InImages("VELMORAK.SUM")));

    // The cluster backup reads the images on the SOURCE drive as files: they and their
    // lines stay.
    const std::string other = Folder("other");
    Run({"C=" + source_, "D=" + other}, "1CD 4CDk");
    for (const char* name : {"VELMORAK.SYS", "VELMORAK.DAT", "VELMORAK.SUM"})
        McopyInto(source_, other + "/" + name, name);
    const std::string before = ReadFileBytes(source_);
    Run({"C=" + source_, "D=" + images_}, "4CDk");
    EXPECT_TRUE(ReadFileBytes(source_) == before);
    std::string report;
    EXPECT_TRUE(FsckClean(source_, &report)) << report;
    sums = ReadSums(ReadFileBytes(InImages("VELMORAK.SUM")));
    EXPECT_TRUE(imagesums::SumsOf(sums, imagesums::SummedImage::System).empty());
    EXPECT_EQ(imagesums::SumsOf(sums, imagesums::SummedImage::Cluster),
              PiecesOf(ReadFileBytes(InImages("VELMORAK.DAT")), imagesums::SummedImage::Cluster));
}

}  // namespace
}  // namespace velmorak::testing
