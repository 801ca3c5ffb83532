// SPDX-License-Identifier: GPL-3.0-or-later
// Menu key 3: VELMORAK.SYS onto the system area of a formatted target of the same, a
// larger or a smaller size with the same cluster size.
#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using RestoreSystemAreaTest = SystemAreaProgramTest;

// The system area a target must hold after a restore of `image`: the image's boot sector
// with the target's parameter block, the target's other reserved sectors, and each FAT
// copy and the root of the image cut or padded with zero bytes to the target's size.
std::string ExpectedSystemArea(const std::string& image, const std::string& target) {
    const fat::BootParameters i = ParametersOf(image);
    const fat::BootParameters t = ParametersOf(target);
    std::string area = Sectors(image, 0, 1);
    area.replace(11, 25, target.substr(11, 25));
    area += Sectors(target, 1, t.ReservedSectors - 1);
    for (int copy = 0; copy < 2; ++copy) {
        const std::string fat = Sectors(image, i.ReservedSectors + copy * i.SectorsPerFAT, i.SectorsPerFAT);
        area += Resized(fat, t.SectorsPerFAT * kSector);
    }
    const std::string root = image.substr((i.ReservedSectors + 2 * i.SectorsPerFAT) * kSector, i.RootDirEntries * 32);
    area += Resized(root, drives::RootDirSectors(t.RootDirEntries, kSector) * kSector);
    return area;
}

int64_t SystemSectors(const std::string& volume) {
    const fat::BootParameters p = ParametersOf(volume);
    return p.ReservedSectors + 2 * p.SectorsPerFAT + drives::RootDirSectors(p.RootDirEntries, kSector);
}

TEST_F(RestoreSystemAreaTest, SameFloppyFormatWritesSectors0To32AndTheDeleteQuestion) {
    struct Answer {
        const char* key;
        bool deletes;
    };
    for (const Answer answer : {Answer{"N", false}, Answer{"y", true}}) {
        SCOPED_TRACE(answer.key);
        const std::string source = Path("c.img");
        const std::string target = Path("e.img");
        const std::string backup = Folder("d");
        MakeFloppyImage(source);
        MakeFatImage(target, 1440, "-f 2 -F 12 -i 55667788");
        WriteFileBytes(Path("a.txt"), PatternBytes(20000, 1));
        WriteFileBytes(Path("b.txt"), PatternBytes(30000, 2));
        McopyInto(source, Path("a.txt"), "A.TXT");
        McopyInto(target, Path("b.txt"), "B.TXT");
        const std::string before = ReadFileBytes(target);

        const ProgramRun run = Run({"C=" + source, "D=" + backup, "E=" + target}, std::string("1CD 3DE") + answer.key);

        const std::string image = Sectors(ReadFileBytes(source), 0, 33);  // what the backup holds
        const std::string after = ReadFileBytes(target);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(Sectors(after, 0, 33) == image) << "sector 0 (the same block), both FATs, the root";
        EXPECT_TRUE(after.substr(33 * kSector) == before.substr(33 * kSector)) << "nothing past sector 32";
        EXPECT_EQ(std::filesystem::exists(backup + "/VELMORAK.SYS"), !answer.deletes);

        const Frame* question = run.FindFrame(" Delete D:\\VELMORAK.SYS (Y/N) ?");
        ASSERT_NE(question, nullptr) << run.Transcript();
        EXPECT_EQ(TextRows(*question, 1, 25),
                  (std::vector<std::string>{" Restore VELMORAK.SYS from BACKUP drive to system area on TARGET drive.",
                                            " Backup drive letter ? D", " Target drive letter ? E",
                                            " All backed up system area sectors restored to the TARGET drive.",
                                            " Delete D:\\VELMORAK.SYS (Y/N) ?"}));
        EXPECT_EQ(question->Row(6), " All backed up system area sectors restored to the TARGET drive.");
        EXPECT_EQ(question->Row(8), " Delete D:\\VELMORAK.SYS (Y/N) ?");
        EXPECT_EQ(run.FindFrame("Type any key to exit")->Text().find("Restore"), std::string::npos);
        std::filesystem::remove_all(backup);
    }
}

TEST_F(RestoreSystemAreaTest, LargerAndSmallerTargetsWithTheSameClusterSize) {
    struct SizeCase {
        const char* name;
        uint64_t kib;
        const char* options;
    };
    const SizeCase cases[] = {
        {"larger: more FAT sectors, more root entries", 131072, "-F 16 -s 4 -R 4 -r 512"},
        {"smaller: fewer FAT sectors, fewer root entries", 16384, "-F 16 -s 4 -R 4 -r 112"},
    };
    const std::string source = Path("c.img");
    MakeFatImage(source, 65536, "-F 16 -s 4 -R 4 -r 224");
    WriteFileBytes(Path("a.txt"), PatternBytes(70000, 1));
    WriteFileBytes(Path("b.txt"), PatternBytes(5000, 2));
    McopyInto(source, Path("a.txt"), "A.TXT");
    McopyInto(source, Path("b.txt"), "B.TXT");
    std::string sourceBytes = ReadFileBytes(source);
    sourceBytes.replace(kSector, 3 * kSector, PatternBytes(3 * kSector, 3));  // its own reserved sectors
    WriteFileBytes(source, sourceBytes);
    const std::string backup = Folder("d");
    Run({"C=" + source, "D=" + backup}, "1CD ");
    const std::string image = ReadFileBytes(backup + "/VELMORAK.SYS");
    ASSERT_EQ(static_cast<int64_t>(image.size()), SystemSectors(sourceBytes) * kSector);

    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = Path("e.img");
        MakeFatImage(target, c.kib, c.options);
        std::string before = ReadFileBytes(target);
        before.replace(kSector, 3 * kSector, PatternBytes(3 * kSector, 4));
        WriteFileBytes(target, before);
        ASSERT_NE(ParametersOf(before).SectorsPerFAT, ParametersOf(image).SectorsPerFAT);

        // The restore, then a compare of the image with the restored target.
        const ProgramRun run = Run({"D=" + backup, "E=" + target}, "3DEN2DE ");

        const std::string after = ReadFileBytes(target);
        const int64_t systemSectors = SystemSectors(before);
        EXPECT_TRUE(Sectors(after, 0, systemSectors) == ExpectedSystemArea(image, before));
        EXPECT_TRUE(after.substr(systemSectors * kSector) == before.substr(systemSectors * kSector));
        std::string report;
        EXPECT_TRUE(FsckClean(target, &report)) << report;
        const std::string tree = MdirTree(target);
        EXPECT_NE(tree.find("A.TXT"), std::string::npos) << tree;
        EXPECT_NE(tree.find("B.TXT"), std::string::npos) << tree;

        // The compare judges the boot sector as the restore writes it, with the target's own
        // parameter block; where the target's areas are longer, their extra sectors match
        // the zero bytes after the image's. Nothing differs.
        const Frame* compared = FrameWith(run, {" Comparing ROOT directory image", "Type any key to exit"});
        ASSERT_NE(compared, nullptr) << run.Transcript();
        EXPECT_EQ(TextRows(*compared, 16, 25),
                  (std::vector<std::string>{" Comparing BOOT sector image", " Comparing FAT1 image",
                                            " Comparing FAT2 image", " Comparing ROOT directory image"}));
        EXPECT_TRUE(compared->Contains(" All backed up sector images matched the TARGET drive.")) << compared->Text();

        // A difference in the boot sector outside the parameter block is still one.
        std::string changed = after;
        changed[100] = static_cast<char>(changed[100] ^ 0x5A);  // in the boot code
        WriteFileBytes(target, changed);
        const ProgramRun again = Run({"D=" + backup, "E=" + target}, "2DE ");
        const Frame* differs = FrameWith(again, {" Comparing ROOT directory image", "Type any key to exit"});
        ASSERT_NE(differs, nullptr) << again.Transcript();
        EXPECT_EQ(TextRows(*differs, 16, 17),
                  (std::vector<std::string>{" Comparing BOOT sector image", " Boot sectors are not the same"}));
        EXPECT_TRUE(differs->Contains("  1 different sector images were found.")) << differs->Text();
    }
}

TEST_F(RestoreSystemAreaTest, PairsThatCannotBeMatchedStopCompareAndRestore) {
    struct PairCase {
        const char* name;
        const char* sourceOptions;
        const char* targetOptions;
        std::vector<std::string> lines;  // from row 5 on
    };
    const PairCase cases[] = {
        {"cluster sizes differ",
         "-F 16 -s 4",
         "-F 16 -s 8",
         {"  2048  bytes per backup cluster", "  4096  bytes per target cluster",
          " Restore is not possible ... type any key to exit"}},
        // Equal clusters of 2048 bytes over sectors of 1024 and of 512 bytes.
        {"sector sizes differ",
         "-F 16 -S 1024 -s 2",
         "-F 16 -s 4",
         {"  1024  bytes per backup sector", "  512  bytes per target sector",
          " Restore is not possible ... type any key to exit"}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("c.img");
        const std::string target = Path("e.img");
        const std::string backup = Folder("d");
        MakeFatImage(source, 32768, c.sourceOptions);
        MakeFatImage(target, 32768, c.targetOptions);
        Run({"C=" + source, "D=" + backup}, "1CD ");
        ASSERT_TRUE(std::filesystem::exists(backup + "/VELMORAK.SYS"));
        const std::string before = ReadFileBytes(target);

        for (const char* key : {"2", "3"}) {
            SCOPED_TRACE(key);
            const ProgramRun run = Run({"D=" + backup, "E=" + target}, std::string(key) + "DE ");

            const Frame* refused = run.FindFrame(c.lines.back());
            ASSERT_NE(refused, nullptr) << run.Transcript();
            EXPECT_EQ(TextRows(*refused, 5, 15), c.lines) << refused->Text();
            EXPECT_FALSE(refused->Contains("Comparing"));
            EXPECT_EQ(run.FindFrame("Type any key to exit"), nullptr);
            EXPECT_EQ(run.FindFrame("Delete"), nullptr);
            EXPECT_TRUE(ReadFileBytes(target) == before) << "nothing written";
        }
        std::filesystem::remove_all(backup);
    }
}

TEST_F(RestoreSystemAreaTest, ImageOnTheTargetItself) {
    for (const char* answer : {"N", "Y"}) {
        SCOPED_TRACE(answer);
        const std::string volume = Path("c.img");
        MakeFatImage(volume, 16384, "-F 16 -s 4");
        WriteFileBytes(Path("a.txt"), PatternBytes(40000, 1));
        McopyInto(volume, Path("a.txt"), "A.TXT");
        // The image of the volume put on it: its system area holds the image's entry, empty.
        const std::string empty = Path("empty.sys");
        WriteFileBytes(empty, "");
        McopyInto(volume, empty, "VELMORAK.SYS");
        const std::string folder = Folder("images");
        Run({"C=" + volume, "D=" + folder}, "1CD ");
        McopyInto(volume, folder + "/VELMORAK.SYS", "VELMORAK.SYS");
        std::filesystem::remove_all(folder);
        const std::string image = MtypeBytes(volume, "VELMORAK.SYS");
        ASSERT_EQ(static_cast<int64_t>(image.size()), SystemSectors(ReadFileBytes(volume)) * kSector);
        WriteFileBytes(Path("b.txt"), PatternBytes(9000, 2));
        McopyInto(volume, Path("b.txt"), "B.TXT");  // changes the FAT and the root after the image
        const std::string before = ReadFileBytes(volume);

        const ProgramRun run = Run({"C=" + volume}, std::string("3CC") + answer);

        EXPECT_NE(run.FindFrame(" All backed up system area sectors restored to the TARGET drive."), nullptr)
            << run.Transcript();
        const std::string after = ReadFileBytes(volume);
        if (std::string(answer) == "N") {
            // The volume's system area is the image again: B.TXT is gone from it.
            EXPECT_TRUE(Sectors(after, 0, SystemSectors(before)) == image);
            EXPECT_TRUE(after.substr(image.size()) == before.substr(image.size()));
        }
        const std::string tree = MdirTree(volume);
        EXPECT_EQ(tree.find("B.TXT"), std::string::npos) << tree;
        EXPECT_TRUE(MtypeBytes(volume, "A.TXT") == PatternBytes(40000, 1));
        std::string report;
        EXPECT_TRUE(FsckClean(volume, &report)) << report;
    }
}

TEST_F(RestoreSystemAreaTest, ImageRootThatIsNotWholeSectors) {
    // An image whose block claims 230 root entries (7360 bytes, 14 sectors and a part) onto
    // a floppy with 224: the root load holds all 7360 bytes, the target takes its 14 sectors.
    const std::string source = Path("c.img");
    MakeFloppyImage(source);
    WriteFileBytes(Path("a.txt"), PatternBytes(3000, 1));
    McopyInto(source, Path("a.txt"), "A.TXT");
    std::string image = Sectors(ReadFileBytes(source), 0, 33) + PatternBytes(192, 9);
    PutLittleEndian(image, 17, 230, 2);
    const std::string backup = Folder("d");
    WriteFileBytes(backup + "/VELMORAK.SYS", image);
    const std::string target = Path("e.img");
    MakeFloppyImage(target);
    const std::string before = ReadFileBytes(target);

    const ProgramRun run = Run({"D=" + backup, "E=" + target}, "3DEN");

    EXPECT_NE(run.FindFrame(" All backed up system area sectors restored to the TARGET drive."), nullptr)
        << run.Transcript();
    const std::string after = ReadFileBytes(target);
    EXPECT_TRUE(Sectors(after, 0, 33) == ExpectedSystemArea(image, before));
    EXPECT_TRUE(after.substr(33 * kSector) == before.substr(33 * kSector));
    std::string report;
    EXPECT_TRUE(FsckClean(target, &report)) << report;
}

TEST_F(RestoreSystemAreaTest, AbandonKeepsWhatWasWrittenAndNothingMore) {
    // The image lies on the floppy it is restored to, so that the floppy prompts give a key
    // wait between the areas: Esc at the backup prompt of FAT copy 1, then "Y".
    const std::string floppy = Path("a.img");
    MakeFloppyImage(floppy);
    WriteFileBytes(Path("a.txt"), PatternBytes(3000, 1));
    McopyInto(floppy, Path("a.txt"), "A.TXT");
    std::string image = Sectors(ReadFileBytes(floppy), 0, 33);
    image.replace(100, 8, "ABANDON!");  // in the boot code
    image[kSector + 40] ^= 0x11;        // a FAT copy 1 that the run never reaches
    WriteFileBytes(Path("image"), image);
    McopyInto(floppy, Path("image"), "VELMORAK.SYS");
    const std::string before = ReadFileBytes(floppy);

    // Letters A and A; the backup disk for the image; the target disk for the boot sector;
    // the backup disk for FAT copy 1 with Esc; "Y" at the popup.
    const ProgramRun run = Run({"A=" + floppy}, "3A A   \x1b Y");

    EXPECT_NE(run.FindFrame("Exit proceedure (Y/N) ?"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Delete"), nullptr) << run.Transcript();
    const std::string after = ReadFileBytes(floppy);
    EXPECT_TRUE(Sectors(after, 0, 1) == Sectors(image, 0, 1)) << "the boot sector was written";
    EXPECT_TRUE(after.substr(kSector) == before.substr(kSector)) << "nothing after it";
    EXPECT_TRUE(MtypeBytes(floppy, "VELMORAK.SYS") == image) << "the image stays";
    std::string report;
    EXPECT_TRUE(FsckClean(floppy, &report)) << report;
}

}  // namespace
}  // namespace velmorak::testing

namespace velmorak::testing {
namespace {

// "Y" to the delete question while the BACKUP volume cannot be written: the failed delete
// is told, and the image that stays keeps its checksum line, so that it restores verified.
TEST_F(RestoreSystemAreaTest, ADeleteThatFailsIsToldAndTheImageKeepsItsLine) {
    const std::string source = Path("c.img");
    const std::string target = Path("e.img");
    const std::string backup = Path("d.img");
    MakeFloppyImage(source);
    MakeFloppyImage(target);
    MakeFatImage(backup, 16384, "-F 16");
    Run({"C=" + source, "D=" + backup}, "1CD ");
    const std::string sums = MtypeBytes(backup, "VELMORAK.SUM");
    ASSERT_NE(sums.find("VELMORAK.SYS "), std::string::npos) << sums;

    const ProgramRun run = RunProgram({"D=" + backup, "E=" + target}, " 3DEY 9", {{"VELMORAK_FAULTS", "D:dw:*"}});
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    EXPECT_NE(run.FindFrame(" Could not delete D:\\VELMORAK.SYS"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("Error writing VELMORAK.SUM"), nullptr) << run.Transcript();
    EXPECT_FALSE(MtypeBytes(backup, "VELMORAK.SYS").empty());
    EXPECT_EQ(MtypeBytes(backup, "VELMORAK.SUM"), sums);
}

}  // namespace
}  // namespace velmorak::testing
