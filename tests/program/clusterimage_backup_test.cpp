// SPDX-License-Identifier: GPL-3.0-or-later
// Menu key 4 as a user meets it: the image on a volume drive is the image on a folder
// drive, SOURCE and BACKUP may be one volume, the space check, the bitmap's entry 0 of
// floppies, and abandoning.
#include <string>

#include "clusterimage_fixture.h"
#include "imagesums/sums_store.h"

namespace velmorak::testing {
namespace {

class ClusterBackupProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 60, 30);
    }
    std::string source_;
};

TEST_F(ClusterBackupProgram, ImageOnAVolumeDriveIsTheImageOnAFolderDrive) {
    const std::string folder = Folder("images");
    const std::string backup = Path("backup.img");
    MakeFatImage(backup, 32768, "-F 16 -s 4");
    Run({"C=" + source_, "D=" + folder}, "4CDk");
    const ProgramRun run = Run({"C=" + source_, "F=" + backup}, "4CFk");
    EXPECT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
    const std::string onFolder = ReadFileBytes(folder + "/VELMORAK.DAT");
    ASSERT_GT(onFolder.size(), 2048u + 8192u);
    EXPECT_TRUE(MtypeBytes(backup, "VELMORAK.DAT") == onFolder);
    std::string report;
    EXPECT_TRUE(FsckClean(backup, &report)) << report;
}

TEST_F(ClusterBackupProgram, SameVolumeInBothRolesIsRefusedAndLeavesItsImagesAlone) {
    const std::string old = Path("old.bin");
    WriteFileBytes(old, PatternBytes(50000, 99));
    McopyInto(source_, old, "VELMORAK.SYS");
    McopyInto(source_, old, "VELMORAK.DAT");
    const std::string before = ReadFileBytes(source_);
    const ProgramRun run = Run({"C=" + source_}, "4CCk");
    EXPECT_NE(run.FindFrame(" SOURCE drive C: and BACKUP drive C: are one volume: nothing backed up"), nullptr)
        << run.Transcript();
    EXPECT_EQ(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
    EXPECT_TRUE(ReadFileBytes(source_) == before) << "nothing written";
}

TEST_F(ClusterBackupProgram, ImagesOnTheSourceAreBackedUpAsFilesAndLeftThere) {
    const std::string old = Path("old.bin");
    WriteFileBytes(old, PatternBytes(50000, 99));
    McopyInto(source_, old, "VELMORAK.SYS");
    McopyInto(source_, old, "VELMORAK.DAT");
    const std::string before = ReadFileBytes(source_);
    const std::string folder = Folder("images");
    const ProgramRun run = Run({"C=" + source_, "D=" + folder}, "4CDk");
    EXPECT_NE(run.FindFrame(" Images on SOURCE drive C: are left there and backed up as files"), nullptr)
        << run.Transcript();
    EXPECT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
    EXPECT_TRUE(ReadFileBytes(source_) == before) << "the SOURCE is only read";
    // The image holds their clusters: the restore puts them back as files.
    const std::string target = Path("target.img");
    std::filesystem::copy_file(source_, target);
    const ProgramRun restore = Run({"D=" + folder, "E=" + target}, "6DEN");
    EXPECT_NE(restore.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
        << restore.Transcript();
    EXPECT_TRUE(MtypeBytes(target, "VELMORAK.DAT") == PatternBytes(50000, 99));
}

TEST_F(ClusterBackupProgram, FreeSpaceEqualToTheNeedIsEnough) {
    // A backup volume of one sector per cluster, filled until F sectors are free.
    const std::string probe = Folder("probe");
    Run({"C=" + source_, "D=" + probe}, "4CDk");
    const uint64_t image = std::filesystem::file_size(probe + "/VELMORAK.DAT");
    // T + S + 16 when every used cluster is stored, and the sectors VELMORAK.SUM takes.
    const uint64_t sums = std::filesystem::file_size(probe + "/VELMORAK.SUM");
    const uint64_t needed = image / 512 + (sums + 511) / 512;
    for (const int64_t spare : {0, -1}) {
        const std::string backup = Path("backup.img");
        MakeFatImage(backup, 16384, "-F 16 -s 1");
        const uint64_t free = FreeBytes(backup) / 512;
        ASSERT_GT(free, needed + 2);
        const std::string filler = Path("filler.bin");
        WriteFileBytes(filler, std::string(static_cast<size_t>((free - needed - spare) * 512), 'x'));
        McopyInto(backup, filler, "FILLER.BIN");
        ASSERT_EQ(FreeBytes(backup) / 512, needed + spare);

        const ProgramRun run = Run({"C=" + source_, "F=" + backup}, "4CFk");
        if (spare == 0) {
            EXPECT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
            EXPECT_EQ(MtypeBytes(backup, "VELMORAK.DAT").size(), image);
        } else {
            const Frame* frame = run.FindFrame(" Insufficient backup space");
            ASSERT_NE(frame, nullptr) << run.Transcript();
            EXPECT_FALSE(frame->Contains("Sectors to backup")) << frame->Text();
            EXPECT_EQ(MdirTree(backup).find("VELMORAK.DAT"), std::string::npos);
        }
    }
}

TEST_F(ClusterBackupProgram, EntryZeroOfTheBitmapIsSetForMediaF8AndClearForF0) {
    // Bit 7 of the bitmap's second byte is entry 0 (the media descriptor), bit 6 entry 1
    // (an end-of-chain mark); a floppy of one sector per cluster has its bitmap at 512.
    struct Case {
        const char* media;
        uint8_t bits;
    };
    for (const Case c : {Case{"0xF0", 0x40}, Case{"0xF8", 0xC0}}) {
        SCOPED_TRACE(c.media);
        const std::string floppy = Path("floppy.img");
        MakeFatImage(floppy, 1440, std::string("-f 2 -F 12 -s 1 -M ") + c.media);
        const std::string file = Path("file.bin");
        WriteFileBytes(file, PatternBytes(3000, 4));
        McopyInto(floppy, file, "FILE.BIN");
        const std::string folder = Folder("images");
        const ProgramRun run = Run({"A=" + floppy, "D=" + folder}, "4A DDk");
        ASSERT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
        const std::string image = ReadFileBytes(folder + "/VELMORAK.DAT");
        ASSERT_GT(image.size(), 512u + 8192u);
        ASSERT_EQ(static_cast<uint8_t>(image[0]), 1);
        EXPECT_EQ(static_cast<uint8_t>(image[513]) & 0xC0, c.bits);
    }
}

TEST_F(ClusterBackupProgram, EscThenYAbandonsTheBackup) {
    const std::string folder = Folder("images");
    WriteFileBytes(folder + "/VELMORAK.DAT", "old");
    // Esc during the wait for the BACKUP letter; the popup opens at the next step.
    const ProgramRun run = Run({"C=" + source_, "D=" + folder},
                               "4C\x1b"
                               "DY");
    const Frame* popup = run.FindFrame("Exit proceedure (Y/N) ?");
    ASSERT_NE(popup, nullptr) << run.Transcript();
    EXPECT_TRUE(popup->Contains(" Backup drive letter ? D")) << popup->Text();
    EXPECT_EQ(run.FindFrame("Sectors to backup"), nullptr) << run.Transcript();
    EXPECT_TRUE(run.Last().Contains("9) Exit")) << run.Last().Text();
    EXPECT_EQ(ReadFileBytes(folder + "/VELMORAK.DAT"), "old");
}

}  // namespace
}  // namespace velmorak::testing
