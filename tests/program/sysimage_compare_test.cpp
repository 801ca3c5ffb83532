// SPDX-License-Identifier: GPL-3.0-or-later
// Menu key 2: VELMORAK.SYS against the system area of a drive, in the split windows.
#include <functional>

#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

class CompareSystemAreaTest : public SystemAreaProgramTest {
protected:
    // A floppy with a file, and its image in folder D.
    void SetUp() override {
        MakeFloppyImage(volume);
        WriteFileBytes(Path("a.txt"), PatternBytes(9000, 1));
        McopyInto(volume, Path("a.txt"), "A.TXT");
        Run({"C=" + volume, "D=" + backup}, "1CD ");
        ASSERT_EQ(ReadFileBytes(backup + "/VELMORAK.SYS").size(), 16896u);
    }

    const std::string volume = Path("c.img");
    const std::string backup = Folder("d");
};

struct ChangeCase {
    const char* name;
    std::function<void(std::string&)> change;  // applied to the volume after its backup
    std::vector<std::string> log;              // the lower window
    std::string summary;
};

void Flip(std::string& bytes, int64_t sector, int64_t offset) { bytes[sector * kSector + offset] ^= 0x5A; }

TEST_F(CompareSystemAreaTest, LogsEveryDifferingSectorOfEachArea) {
    const ChangeCase cases[] = {
        {"unchanged drive",
         [](std::string&) {},
         {" Comparing BOOT sector image", " Comparing FAT1 image", " Comparing FAT2 image",
          " Comparing ROOT directory image"},
         " All backed up sector images matched the TARGET drive."},
        // FAT copy 2 is sectors 10 to 18: area-relative sectors 1, 4 and 8.
        {"three sectors of FAT copy 2",
         [](std::string& v) {
             Flip(v, 11, 100);
             Flip(v, 14, 0);
             Flip(v, 18, 511);
         },
         {" Comparing BOOT sector image", " Comparing FAT1 image", " Comparing FAT2 image",
          " Sector:  1  is not the same.", " Sector:  4  is not the same.", " Sector:  8  is not the same.",
          " Comparing ROOT directory image"},
         "  3 different sector images were found."},
        // The volume label in the boot sector; the differing boot sector counts as well.
        {"boot sector",
         [](std::string& v) { v[43] = 'X'; },
         {" Comparing BOOT sector image", " Boot sectors are not the same", " Comparing FAT1 image",
          " Comparing FAT2 image", " Comparing ROOT directory image"},
         "  1 different sector images were found."},
        {"last root sector and first FAT1 sector",
         [](std::string& v) {
             Flip(v, 32, 7);
             Flip(v, 1, 3);
         },
         {" Comparing BOOT sector image", " Comparing FAT1 image", " Sector:  0  is not the same.",
          " Comparing FAT2 image", " Comparing ROOT directory image", " Sector:  13  is not the same."},
         "  2 different sector images were found."},
    };
    const std::string original = ReadFileBytes(volume);
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = original;
        c.change(changed);
        WriteFileBytes(volume, changed);

        const ProgramRun run = Run({"C=" + volume, "D=" + backup}, "2DC ");

        const Frame* closing = run.FindFrame("Type any key to exit");
        ASSERT_NE(closing, nullptr) << run.Transcript();
        EXPECT_EQ(TextRows(*closing, 16, 25), c.log) << closing->Text();
        EXPECT_EQ(closing->Row(16), c.log.front());
        EXPECT_EQ(TextRows(*closing, 1, 15),
                  (std::vector<std::string>{" Compare VELMORAK.SYS on BACKUP drive with system area on TARGET drive.",
                                            " Backup drive letter ? D", " Target drive letter ? C", c.summary,
                                            " Type any key to exit"}))
            << closing->Text();
        EXPECT_EQ(closing->Row(6), c.summary);
        EXPECT_EQ(closing->Row(8), " Type any key to exit");
        EXPECT_TRUE(ReadFileBytes(volume) == changed) << "the compare changes nothing";
    }
}

TEST_F(CompareSystemAreaTest, OneFloppyDriveAsksForEachDiskBeforeEachArea) {
    const std::string floppy = Path("a.img");
    MakeFloppyImage(floppy);
    McopyInto(floppy, backup + "/VELMORAK.SYS", "VELMORAK.SYS");

    const ProgramRun run = Run({"A=" + floppy}, "2A A         ");

    // The two letters; the backup disk for opening the image after the target's boot
    // sector; then the target disk for FAT1 (its image read follows the opening at once),
    // and both disks for FAT2 and for the root.
    const std::vector<std::string> expected = {"  Insert backup floppy in A:", "  Insert target floppy in A:",
                                               "  Insert backup floppy in A:", "  Insert target floppy in A:",
                                               "  Insert backup floppy in A:", "  Insert target floppy in A:",
                                               "  Insert backup floppy in A:", "  Insert target floppy in A:"};
    EXPECT_EQ(InsertPrompts(run, 15), expected) << run.Transcript();
    const Frame* closing = run.FindFrame("Type any key to exit");
    ASSERT_NE(closing, nullptr) << run.Transcript();
    EXPECT_TRUE(closing->Contains(" Comparing ROOT directory image")) << closing->Text();
}

}  // namespace
}  // namespace velmorak::testing
