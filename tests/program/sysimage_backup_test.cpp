// SPDX-License-Identifier: GPL-3.0-or-later
// Menu key 1: the system area of a volume into VELMORAK.SYS.
#include "support/test_console.h"
#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using BackupSystemAreaTest = SystemAreaProgramTest;

// On a 1.44 MB floppy the system area is 1 boot sector, two FATs of 9 sectors and 14 root
// directory sectors: 1 + 18 + 14 = 33, and 33 * 512 = 16896 bytes.
TEST_F(BackupSystemAreaTest, FloppyImageIsItsFirst33Sectors) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    WriteFileBytes(Path("a.txt"), PatternBytes(3000, 1));
    McopyInto(volume, Path("a.txt"), "A.TXT");
    // Taken after A.TXT is copied in, so the FATs and root directory hold real entries and the
    // snapshot matches what the run reads.
    const std::string before = ReadFileBytes(volume);
    const std::string backup = Folder("d");

    // The keys in order: menu key 1, source letter C, backup letter D, and a space for the closing
    // prompt.
    const ProgramRun run = Run({"C=" + volume, "D=" + backup}, "1CD ");

    const std::string image = ReadFileBytes(backup + "/VELMORAK.SYS");
    EXPECT_EQ(image.size(), 16896u);
    EXPECT_TRUE(image == before.substr(0, 16896));
    EXPECT_TRUE(ReadFileBytes(volume) == before) << "the source is only read";
    const Frame* closing = run.FindFrame("Type any key to exit");
    ASSERT_NE(closing, nullptr) << run.Transcript();
    // The list leaves out blank rows, so it fixes the texts and their order but not their places;
    // the two Row checks below pin rows 6 and 8.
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
    // At 200000 bytes the old image is longer than the new one of about 50 KB, so a tail left over
    // from it would fail the byte comparison below.
    WriteFileBytes(Path("old.sys"), PatternBytes(200000, 2));
    McopyInto(backup, Path("old.sys"), "VELMORAK.SYS");
    const fat::BootParameters p = ParametersOf(ReadFileBytes(source));
    // The reserved sectors, both FATs, and the root directory at 32 bytes an entry: 512 entries in
    // 512-byte sectors add 512 * 32 / 512 = 32 sectors.
    const int64_t systemSectors = p.ReservedSectors + 2 * p.SectorsPerFAT + p.RootDirEntries * 32 / kSector;

    Run({"C=" + source, "E=" + backup}, "1CE ");

    EXPECT_TRUE(MtypeBytes(backup, "VELMORAK.SYS") == Sectors(ReadFileBytes(source), 0, systemSectors));
    std::string report;
    // Replacing a file frees one cluster chain and links another; a lost or doubly used cluster
    // would show here even when the file reads back right.
    EXPECT_TRUE(FsckClean(backup, &report)) << report;
}

TEST_F(BackupSystemAreaTest, OneVolumeInBothRolesIsRefusedWithNothingWritten) {
    // One volume under two names would be backed up with its own new image in it.
    struct Case {
        const char* name;
        const char* backupLetter;
        bool hardLink;
    };
    // The second and third cases differ in what gives the volume away: the same path under two
    // letters, then two paths to one file, which comparing paths alone would not catch.
    for (const Case& c : {Case{"one letter", "C", false}, Case{"another letter on the file", "E", false},
                          Case{"a hard link of the file", "E", true}}) {
        SCOPED_TRACE(c.name);
        const std::string volume = Path("c.img");
        // The cases share one scratch folder, so each starts by clearing both names. Removing a
        // name that does not exist is no error, which the first pass relies on.
        std::filesystem::remove(volume);
        std::filesystem::remove(Path("link.img"));
        MakeFatImage(volume, 16384, "-F 16 -s 4");
        WriteFileBytes(Path("old.sys"), PatternBytes(70000, 4));
        McopyInto(volume, Path("old.sys"), "VELMORAK.SYS");
        std::string backup = volume;
        if (c.hardLink) {
            std::filesystem::create_hard_link(volume, Path("link.img"));
            backup = Path("link.img");
        }
        // The snapshot already contains the old VELMORAK.SYS, so the comparison at the end covers
        // that image along with the FATs and directory.
        const std::string before = ReadFileBytes(volume);
        std::vector<std::string> drives = {"C=" + volume};
        // With backup letter C there is just one drive to name, since C= already stands for both
        // roles.
        if (std::string(c.backupLetter) != "C") drives.push_back(std::string(c.backupLetter) + "=" + backup);

        const ProgramRun run = Run(drives, std::string("1C") + c.backupLetter + " ");

        EXPECT_NE(run.FindFrame(" SOURCE drive C: and BACKUP drive " + std::string(c.backupLetter) +
                                ": are one volume: nothing backed up"),
                  nullptr)
            << run.Transcript();
        EXPECT_EQ(run.FindFrame(" All sectors backed up."), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(volume) == before) << "nothing written";
    }
}

// The same floppy file fills both roles here, yet the backup goes through, unlike the one-volume
// cases above: in A: the user can change diskettes at each prompt.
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
    // Only the size is compared: the new file is created on this floppy before the copy reads its
    // system area, so the bytes copied need not equal those from before the run.
    EXPECT_EQ(MtypeBytes(floppy, "VELMORAK.SYS").size(), 16896u);
}

TEST_F(BackupSystemAreaTest, AbandonLeavesTheOldImagesAsTheyWere) {
    const std::string floppy = Path("a.img");
    MakeFloppyImage(floppy);
    WriteFileBytes(Path("old.dat"), PatternBytes(4000, 6));
    WriteFileBytes(Path("old.sys"), PatternBytes(16896, 7));
    McopyInto(floppy, Path("old.dat"), "VELMORAK.DAT");
    McopyInto(floppy, Path("old.sys"), "VELMORAK.SYS");

    // Esc at the copy's source prompt after the new image was created, then "Y" at the popup.
    const ProgramRun run = Run({"A=" + floppy}, "1A A    \x1b Y");

    EXPECT_NE(run.FindFrame("Exit proceedure (Y/N) ?"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Type any key to exit"), nullptr) << run.Transcript();
    const std::string tree = MdirTree(floppy);
    // VELMORAK.$SY is the staged name of the new image; abandoning has to remove it and leave the
    // finished name with the old content.
    EXPECT_EQ(tree.find("VELMORAK.$SY"), std::string::npos) << tree;
    EXPECT_TRUE(MtypeBytes(floppy, "VELMORAK.SYS") == PatternBytes(16896, 7));
    EXPECT_TRUE(MtypeBytes(floppy, "VELMORAK.DAT") == PatternBytes(4000, 6));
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
        // Each image gets its own seed, 10 to 13, so one image copied over another would be
        // noticed as well as one that was cut short or overwritten.
        for (size_t i = 0; i < images.size(); ++i) WriteFileBytes(images[i], PatternBytes(3000, 10 + i));

        const ProgramRun run = Run({"S=" + source, "D=" + backup}, std::string(key) + "SD ");

        EXPECT_NE(run.FindFrame("Get boot error:  1"), nullptr) << run.Transcript();
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_TRUE(ReadFileBytes(images[i]) == PatternBytes(3000, 10 + i)) << images[i];
        }
    }
}

TEST_F(BackupSystemAreaTest, FullBackupDriveIsRefusedBeforeAnythingIsWritten) {
    const std::string source = Path("c.img");
    const std::string backup = Path("a.img");
    // With 2 KB clusters, 65536 KB makes about 32768 clusters; at 2 bytes each a FAT takes 64 KB,
    // and two FATs with a 16 KB root directory come to about 144 KB.
    MakeFatImage(source, 65536, "-F 16 -s 4");  // a system area of some 140 KB
    MakeFloppyImage(backup);
    WriteFileBytes(Path("fill.bin"), PatternBytes(1400 * 1024, 1));  // leaves under 60 KB
    McopyInto(backup, Path("fill.bin"), "FILL.BIN");

    const std::string before = ReadFileBytes(backup);

    const ProgramRun run = Run({"C=" + source, "E=" + backup}, "1CE ");

    EXPECT_NE(run.FindFrame(" Insufficient backup space"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("All sectors backed up"), nullptr) << run.Transcript();
    // Comparing the whole volume is stricter than looking for the file: even an entry created and
    // deleted again would leave changed bytes in the directory.
    EXPECT_TRUE(ReadFileBytes(backup) == before) << "nothing written";
    std::string report;
    EXPECT_TRUE(FsckClean(backup, &report)) << report;
    EXPECT_TRUE(MtypeBytes(backup, "FILL.BIN") == PatternBytes(1400 * 1024, 1));
}

TEST_F(BackupSystemAreaTest, ImageThatCannotBeCreated) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    const std::string backup = Folder("d");
    // A file cannot be renamed over a folder, so the failure comes at the last step, after the
    // staged file exists.
    std::filesystem::create_directory(backup + "/VELMORAK.SYS");  // a folder where the file would go

    const ProgramRun run = Run({"C=" + volume, "D=" + backup}, "1CD  ");

    // The new image is written under its staged name, but cannot take the image's.
    EXPECT_NE(run.FindFrame(" Could not create backup file"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("All sectors backed up"), nullptr) << run.Transcript();
    EXPECT_TRUE(std::filesystem::is_directory(backup + "/VELMORAK.SYS"));
    // The failed rename must not leave the staged file behind, and the folder that blocked it must
    // survive.
    EXPECT_FALSE(std::filesystem::exists(backup + "/VELMORAK.$SY"));
}

}  // namespace
}  // namespace velmorak::testing
