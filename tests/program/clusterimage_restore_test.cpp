// SPDX-License-Identifier: GPL-3.0-or-later
// Menu keys 5 and 6 as a user meets them: a restore onto a larger target, damaged images
// in both readers, a closing delete that fails, and abandoning each of them.
#include <string>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

class ClusterRestoreProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        images_ = Folder("images");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 60, 30);
    }
    std::string ImagePath() const { return images_ + "/VELMORAK.DAT"; }
    std::string source_;
    std::string images_;
};

TEST_F(ClusterRestoreProgram, LargerTargetWithTheSameClusterSizeKeepsEveryFile) {
    const std::string target = Path("target.img");
    MakeFatImage(target, 65536, "-F 16 -s 4");
    Run({"C=" + source_, "D=" + images_}, "1CD 4CDk");
    RestoreAndExpectSource(images_, target, source_);
}

// "Y" to the delete question while the BACKUP volume cannot be written: the failed delete
// is told, and the image that stays keeps its checksum line, so that it restores verified.
TEST_F(ClusterRestoreProgram, ADeleteThatFailsIsToldAndTheImageKeepsItsLine) {
    const std::string backup = Path("backup.img");
    const std::string target = Path("target.img");
    MakeFatImage(backup, 32768, "-F 16 -s 4");
    MakeFatImage(target, 16384, "-F 16 -s 4");
    Run({"C=" + source_, "D=" + backup}, "4CDk");
    const std::string sums = MtypeBytes(backup, "VELMORAK.SUM");
    ASSERT_NE(sums.find("VELMORAK.DAT "), std::string::npos) << sums;

    const ProgramRun run = RunProgram({"D=" + backup, "E=" + target}, " 6DEY 9", {{"VELMORAK_FAULTS", "D:dw:*"}});
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    EXPECT_NE(run.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
        << run.Transcript();
    EXPECT_NE(run.FindFrame(" Could not delete D:\\VELMORAK.DAT"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Error writing VELMORAK.SUM"), nullptr) << run.Transcript();
    EXPECT_FALSE(MtypeBytes(backup, "VELMORAK.DAT").empty());
    EXPECT_EQ(MtypeBytes(backup, "VELMORAK.SUM"), sums);
}

TEST_F(ClusterRestoreProgram, DamagedImagesEndWithTheirLines) {
    Run({"C=" + source_, "D=" + images_}, "4CDk");
    // Images made elsewhere, without checksums: their own faults are what is found.
    std::filesystem::remove(images_ + "/VELMORAK.SUM");
    const std::string good = ReadFileBytes(ImagePath());
    auto with = [&](size_t offset, std::string bytes) {
        std::string image = good;
        image.replace(offset, bytes.size(), bytes);
        return image;
    };
    const struct {
        const char* what;
        std::string image;
        const char* line;
    } cases[] = {
        {"sectors per cluster 0", with(0, std::string(2, '\0')), " Error reading backup FAT bits"},
        {"sectors per cluster -1", with(0, "\xFF\xFF"), " Error reading backup FAT bits"},
        {"sectors per cluster 30000", with(0, "\x30\x75"), " Error reading backup FAT bits"},
        {"shorter than its header", good.substr(0, 2048 + 4000), " Error reading backup FAT bits"},
        {"another cluster size", with(0, std::string("\x08\0", 2)),
         " Restore is not possible ... type any key to exit"},
        {"last used cluster beyond 65535", with(2, std::string("\xA0\x86\x01\0", 4)), " All backed up cluster images"},
        {"no file", "", "Could not open backup file"},
    };
    const std::string before = ReadFileBytes(source_);
    for (const auto& c : cases) {
        if (c.image.empty()) {
            std::filesystem::remove(ImagePath());
        } else {
            WriteFileBytes(ImagePath(), c.image);
        }
        // Compare: one key after the message (or the closing prompt); restore: one key after
        // the message, or the delete question answered "N".
        const ProgramRun compare = Run({"D=" + images_, "C=" + source_}, "5DCk");
        EXPECT_NE(compare.FindFrame(c.line), nullptr) << c.what << "\n" << compare.Transcript();
        const ProgramRun restore = Run({"D=" + images_, "C=" + source_}, "6DCN");
        EXPECT_NE(restore.FindFrame(c.line), nullptr) << c.what << "\n" << restore.Transcript();
        EXPECT_TRUE(ReadFileBytes(source_) == before) << c.what;
    }
}

TEST_F(ClusterRestoreProgram, EscThenYAbandonsCompareAndRestore) {
    Run({"C=" + source_, "D=" + images_}, "4CDk");
    const std::string target = Path("target.img");
    MakeFatImage(target, 16384, "-F 16 -s 4");
    const std::string before = ReadFileBytes(target);
    for (const char key : {'5', '6'}) {
        const ProgramRun run = Run({"D=" + images_, "E=" + target}, std::string(1, key) +
                                                                        "D\x1b"
                                                                        "EY");
        const Frame* popup = run.FindFrame("Exit proceedure (Y/N) ?");
        ASSERT_NE(popup, nullptr) << run.Transcript();
        EXPECT_TRUE(popup->Contains(" Target drive letter ? E")) << popup->Text();
        EXPECT_EQ(run.FindFrame("Sectors to"), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame("Delete D:"), nullptr) << run.Transcript();
        EXPECT_TRUE(run.Last().Contains("9) Exit")) << run.Last().Text();
    }
    EXPECT_TRUE(ReadFileBytes(target) == before);
    EXPECT_TRUE(std::filesystem::exists(ImagePath()));
}

}  // namespace
}  // namespace velmorak::testing
