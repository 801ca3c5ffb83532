// SPDX-License-Identifier: GPL-3.0-or-later
// Menu key 1: the system area of a volume into VELMORAK.SYS.
#include "support/test_console.h"
#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using BackupSystemAreaTest = SystemAreaProgramTest;

TEST_F(BackupSystemAreaTest, FloppyImageIsItsFirst33Sectors) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    WriteFileBytes(Path("a.txt"), PatternBytes(3000, 1));
    McopyInto(volume, Path("a.txt"), "A.TXT");
    const std::string before = ReadFileBytes(volume);
    const std::string backup = Folder("d");

    const ProgramRun run = Run({"C=" + volume, "D=" + backup}, "1CD ");

    const std::string image = ReadFileBytes(backup + "/VELMORAK.SYS");
    EXPECT_EQ(image.size(), 16896u);
    EXPECT_TRUE(image == before.substr(0, 16896));
    EXPECT_TRUE(ReadFileBytes(volume) == before) << "the source is only read";
    const Frame* closing = run.FindFrame("Type any key to exit");
    ASSERT_NE(closing, nullptr) << run.Transcript();
    EXPECT_EQ(TextRows(*closing, 1, 25),
              (std::vector<std::string>{" Backup system area from SOURCE drive to VELMORAK.SYS on BACKUP drive.",
                                        " Source drive letter ? C", " Backup drive letter ? D",
                                        " All sectors backed up.", " Type any key to exit"}));
    EXPECT_EQ(closing->Row(6), " All sectors backed up.");
    EXPECT_EQ(closing->Row(8), " Type any key to exit");
}

TEST_F(BackupSystemAreaTest, ImageOnAVolumeDriveReplacesTheOldOne) {
    const std::string source = Path("c.img");
    const std::string backup = Path("e.img");
    MakeFatImage(source, 16384, "-F 16 -s 4");
    MakeFatImage(backup, 8192, "-F 16 -s 2");
    WriteFileBytes(Path("old.sys"), PatternBytes(200000, 2));
    McopyInto(backup, Path("old.sys"), "VELMORAK.SYS");
    const fat::BootParameters p = ParametersOf(ReadFileBytes(source));
    const int64_t systemSectors = p.ReservedSectors + 2 * p.SectorsPerFAT + p.RootDirEntries * 32 / kSector;

    Run({"C=" + source, "E=" + backup}, "1CE ");

    EXPECT_TRUE(MtypeBytes(backup, "VELMORAK.SYS") == Sectors(ReadFileBytes(source), 0, systemSectors));
    std::string report;
    EXPECT_TRUE(FsckClean(backup, &report)) << report;
}

TEST_F(BackupSystemAreaTest, SameLetterDeletesBothOldImagesFirst) {
    const std::string volume = Path("c.img");
    MakeFatImage(volume, 16384, "-F 16 -s 4");
    WriteFileBytes(Path("old.dat"), PatternBytes(50000, 3));
    WriteFileBytes(Path("old.sys"), PatternBytes(70000, 4));
    WriteFileBytes(Path("keep.txt"), PatternBytes(5000, 5));
    McopyInto(volume, Path("old.dat"), "VELMORAK.DAT");
    McopyInto(volume, Path("old.sys"), "VELMORAK.SYS");
    McopyInto(volume, Path("keep.txt"), "KEEP.TXT");
    const fat::BootParameters p = ParametersOf(ReadFileBytes(volume));
    const int64_t systemSectors = p.ReservedSectors + 2 * p.SectorsPerFAT + p.RootDirEntries * 32 / kSector;

    const ProgramRun run = Run({"C=" + volume}, "1CC ");

    EXPECT_NE(run.FindFrame(" All sectors backed up."), nullptr) << run.Transcript();
    const std::string tree = MdirTree(volume);
    EXPECT_EQ(tree.find("VELMORAK.DAT"), std::string::npos) << tree;
    const std::string image = MtypeBytes(volume, "VELMORAK.SYS");
    ASSERT_EQ(static_cast<int64_t>(image.size()), systemSectors * kSector);
    EXPECT_TRUE(Sectors(image, 0, 1) == Sectors(ReadFileBytes(volume), 0, 1));
    // The image was read after both old files had gone and the new one was created empty:
    // its FAT holds the three clusters of KEEP.TXT alone, its root no VELMORAK.DAT.
    const std::string fat = Sectors(image, p.ReservedSectors, p.SectorsPerFAT);
    int used = 0;
    for (size_t at = 4; at + 1 < fat.size(); at += 2) used += (fat[at] != 0 || fat[at + 1] != 0) ? 1 : 0;
    EXPECT_EQ(used, 3);
    const std::string root = Sectors(image, p.ReservedSectors + 2 * p.SectorsPerFAT, p.RootDirEntries * 32 / kSector);
    EXPECT_EQ(root.find("VELMORAKDAT"), std::string::npos);
    EXPECT_NE(root.find("VELMORAKSYS"), std::string::npos);
    EXPECT_NE(root.find("KEEP    TXT"), std::string::npos);
    EXPECT_TRUE(MtypeBytes(volume, "KEEP.TXT") == PatternBytes(5000, 5));
    std::string report;
    EXPECT_TRUE(FsckClean(volume, &report)) << report;
}

TEST_F(BackupSystemAreaTest, OneFloppyDriveForBothRolesAsksBeforeEveryPhase) {
    const std::string floppy = Path("a.img");
    MakeFloppyImage(floppy);

    // Source and backup in A: the letters, the source's boot sector, the image's creation,
    // the copy's read and its write.
    const ProgramRun run = Run({"A=" + floppy}, "1A A        ");

    EXPECT_EQ(InsertPrompts(run),
              (std::vector<std::string>{"  Insert source floppy in A:", "  Insert backup floppy in A:",
                                        "  Insert source floppy in A:", "  Insert backup floppy in A:",
                                        "  Insert source floppy in A:", "  Insert backup floppy in A:"}))
        << run.Transcript();
    EXPECT_NE(run.FindFrame(" All sectors backed up."), nullptr) << run.Transcript();
    EXPECT_EQ(MtypeBytes(floppy, "VELMORAK.SYS").size(), 16896u);
}

TEST_F(BackupSystemAreaTest, AbandonLeavesTheCreatedImageClosed) {
    const std::string floppy = Path("a.img");
    MakeFloppyImage(floppy);
    WriteFileBytes(Path("old.dat"), PatternBytes(4000, 6));
    McopyInto(floppy, Path("old.dat"), "VELMORAK.DAT");

    // Esc at the copy's source prompt after the image was created, then "Y" at the popup.
    const ProgramRun run = Run({"A=" + floppy}, "1A A    \x1b Y");

    EXPECT_NE(run.FindFrame("Exit proceedure (Y/N) ?"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Type any key to exit"), nullptr) << run.Transcript();
    const std::string tree = MdirTree(floppy);
    EXPECT_NE(tree.find("VELMORAK.SYS"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("VELMORAK.DAT"), std::string::npos) << tree;
    EXPECT_EQ(MtypeBytes(floppy, "VELMORAK.SYS").size(), 0u);
    std::string report;
    EXPECT_TRUE(FsckClean(floppy, &report)) << report;
}

TEST_F(BackupSystemAreaTest, SourceWithoutABootSectorLeavesEveryImageAlone) {
    // A folder drive given as SOURCE by mistake, for either backup: the images on both
    // drives stay as they were.
    for (const char* key : {"1", "4"}) {
        SCOPED_TRACE(key);
        const std::string source = Folder("s");
        const std::string backup = Folder("d");
        const std::vector<std::string> images = {source + "/VELMORAK.SYS", source + "/VELMORAK.DAT",
                                                 backup + "/VELMORAK.SYS", backup + "/VELMORAK.DAT"};
        for (size_t i = 0; i < images.size(); ++i) WriteFileBytes(images[i], PatternBytes(3000, 10 + i));

        const ProgramRun run = Run({"S=" + source, "D=" + backup}, std::string(key) + "SD ");

        EXPECT_NE(run.FindFrame("Get boot error:  1"), nullptr) << run.Transcript();
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_TRUE(ReadFileBytes(images[i]) == PatternBytes(3000, 10 + i)) << images[i];
        }
    }
}

TEST_F(BackupSystemAreaTest, FullBackupDriveEndsWithoutTheSuccessLine) {
    const std::string source = Path("c.img");
    const std::string backup = Path("a.img");
    MakeFatImage(source, 65536, "-F 16 -s 4");  // a system area of some 140 KB
    MakeFloppyImage(backup);
    WriteFileBytes(Path("fill.bin"), PatternBytes(1400 * 1024, 1));  // leaves under 60 KB
    McopyInto(backup, Path("fill.bin"), "FILL.BIN");

    const ProgramRun run = Run({"C=" + source, "E=" + backup}, "1CE  ");

    const Frame* closing = run.FindFrame("Type any key to exit");
    ASSERT_NE(closing, nullptr) << run.Transcript();
    EXPECT_TRUE(closing->Contains(" Error writing backup system file")) << closing->Text();
    EXPECT_FALSE(closing->Contains("All sectors backed up")) << closing->Text();
    std::string report;
    EXPECT_TRUE(FsckClean(backup, &report)) << report;
    EXPECT_TRUE(MtypeBytes(backup, "FILL.BIN") == PatternBytes(1400 * 1024, 1));
}

TEST_F(BackupSystemAreaTest, ImageThatCannotBeCreated) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    const std::string backup = Folder("d");
    std::filesystem::create_directory(backup + "/VELMORAK.SYS");  // a folder where the file would go

    const ProgramRun run = Run({"C=" + volume, "D=" + backup}, "1CD ");

    const Frame* frame = run.FindFrame(" Could not create backup file");
    ASSERT_NE(frame, nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Type any key to exit"), nullptr) << run.Transcript();
}

}  // namespace
}  // namespace velmorak::testing
