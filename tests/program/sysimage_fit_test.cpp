// SPDX-License-Identifier: GPL-3.0-or-later
// Menu keys 3 and 2 where image and target differ in more than size: FAT entry width,
// clusters or root entries the target has no room for, media descriptor, FAT copies.
#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using SystemAreaFitTest = SystemAreaProgramTest;

// Size in KiB and mkfs.fat options, as MakeFatImage takes them.
struct Volume {
    uint64_t kib;
    const char* options;
};

TEST_F(SystemAreaFitTest, RestoresThatCannotBeRightAreRefusedBeforeAnyWrite) {
    // Source and target agree in cluster size in each case, so the refusal comes from the mismatch
    // that `line` names and not from unequal clusters.
    struct RefusalCase {
        const char* name;
        Volume source;
        Volume target;
        int files;  // files of `fileBytes` copied into the source
        size_t fileBytes;
        const char* line;
    };
    // 8000 KiB hold at most 4000 clusters of 2048 bytes, below 4085; 16384 KiB hold somewhat fewer
    // than 8192, above it. The 20 MiB file fills 10240 clusters, more than the 16384 KiB target
    // has. The 113 files of 10 bytes take one cluster each, which fits 720 KB easily, so there the
    // root alone is too small.
    const RefusalCase cases[] = {
        // Clusters of 2048 bytes on both sides: 12-bit entries below 4085 clusters.
        {"FAT12 image, FAT16 target",
         {8000, "-F 12 -s 4"},
         {16384, "-F 16 -s 4"},
         1,
         3000,
         " FAT12 backup does not fit a FAT16 TARGET drive ... type any key to exit"},
        {"FAT16 image, FAT12 target",
         {16384, "-F 16 -s 4"},
         {8000, "-F 12 -s 4"},
         1,
         3000,
         " FAT16 backup does not fit a FAT12 TARGET drive ... type any key to exit"},
        {"clusters past the end of a smaller target",
         {32768, "-F 16 -s 4"},
         {16384, "-F 16 -s 4"},
         1,
         20u << 20,
         " Backup uses clusters past the end of TARGET drive ... type any key to exit"},
        // 113 files on a 1.44 MB floppy; a 720 KB one has 112 root entries.
        {"root entries past the end of a smaller root",
         {1440, "-F 12"},
         {720, "-F 12 -s 1"},
         113,
         10,
         " Backup root directory does not fit TARGET drive ... type any key to exit"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("c.img");
        const std::string target = Path("e.img");
        const std::string backup = Folder("d");
        MakeFatImage(source, c.source.kib, c.source.options);
        MakeFatImage(target, c.target.kib, c.target.options);
        // f.bin is overwritten on each turn; the number in the name gives every copy its own root
        // entry, F0.BIN to F112.BIN in the last case.
        for (int i = 0; i < c.files; ++i) {
            WriteFileBytes(Path("f.bin"), PatternBytes(c.fileBytes, static_cast<uint32_t>(i)));
            McopyInto(source, Path("f.bin"), "F" + std::to_string(i) + ".BIN");
        }
        Run({"C=" + source, "D=" + backup}, "1CD ");
        const std::string before = ReadFileBytes(target);

        // The space answers the key wait of the refusal line, so that the 9 added by Run reaches
        // the menu.
        const ProgramRun run = Run({"D=" + backup, "E=" + target}, "3DE ");

        const Frame* refused = run.FindFrame(c.line);
        ASSERT_NE(refused, nullptr) << run.Transcript();
        EXPECT_EQ(refused->Row(5), c.line) << refused->Text();
        EXPECT_EQ(run.FindFrame("Delete"), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(target) == before) << "nothing written";
        // The cases share one folder name; removing it gives the next backup an empty drive D.
        std::filesystem::remove_all(backup);
    }
}

// Keys 1 and 4 from the source, 3 and 6 onto the target, then 2 and 5: every file of the
// source reads back from the target, which fsck.fat finds clean and the compares equal.
void ExpectRoundTrip(const ProgramRun& run, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    // These are EXPECTs, so one failure still lets the later checks report on the volume and its
    // files.
    EXPECT_NE(run.FindFrame(" All backed up system area sectors restored to the TARGET drive."), nullptr)
        << run.Transcript();
    EXPECT_NE(run.FindFrame(" All backed up sector images matched the TARGET drive."), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(" All backed up cluster images matched the TARGET drive."), nullptr) << run.Transcript();
    std::string report;
    EXPECT_TRUE(FsckClean(target, &report)) << report;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(MtypeBytes(target, name) == bytes) << name;
}

TEST_F(SystemAreaFitTest, FloppyOfAnotherFormatGetsItsOwnMediaByteInBothFats) {
    const std::string source = Path("c.img");
    const std::string target = Path("e.img");
    const std::string backup = Folder("d");
    MakeFloppyImage(source);                  // media byte F0
    MakeFatImage(target, 720, "-F 12 -s 1");  // F9, the same cluster size
    WriteFileBytes(Path("s.bin"), PatternBytes(50000, 3));
    McopyInto(source, Path("s.bin"), "S.BIN");

    // The N after 3 declines the deletion, which keeps VELMORAK.SYS on D for the compare under key
    // 2. That compare must report a full match although the image's FATs begin with F0 and the
    // target's with F9.
    const ProgramRun run = Run({"C=" + source, "D=" + backup, "E=" + target}, "1CD 4CD 3DEN6DEN2DE 5DE ");

    ExpectRoundTrip(run, target, {{"S.BIN", PatternBytes(50000, 3)}});
    const std::string after = ReadFileBytes(target);
    const fat::BootParameters p = ParametersOf(after);
    // The parameter block has to be the target's own still: the FAT offsets below are computed
    // from it, and the image's block would point elsewhere.
    ASSERT_EQ(p.MediaDescriptor, 0xF9);
    for (int copy = 0; copy < 2; ++copy) {
        // The media byte is the first byte of each FAT copy. The cast matters where char is
        // signed: 0xF9 would read as -7 and never equal 249.
        EXPECT_EQ(static_cast<uint8_t>(after[(p.ReservedSectors + copy * p.SectorsPerFAT) * kSector]), 0xF9) << copy;
    }
    EXPECT_NE(MdirTree(target).find("S.BIN"), std::string::npos);
}

// The target is twice the size of the source, so its FATs differ in length as well as in number,
// and the restore has to adjust both.
TEST_F(SystemAreaFitTest, VolumesWithOneFatCopyRoundTrip) {
    struct CopiesCase {
        int source;
        int target;
    };
    // With 1 onto 2 the second copy has no counterpart in the image, and with 2 onto 1 the image
    // holds a copy the target has no place for.
    for (const CopiesCase c : {CopiesCase{1, 1}, CopiesCase{1, 2}, CopiesCase{2, 1}}) {
        SCOPED_TRACE(std::to_string(c.source) + " FAT copies onto " + std::to_string(c.target));
        const std::string source = Path("c.img");
        const std::string target = Path("e.img");
        const std::string backup = Folder("d");
        MakeFatImage(source, 16384, "-F 16 -s 4 -f " + std::to_string(c.source));
        MakeFatImage(target, 32768, "-F 16 -s 4 -f " + std::to_string(c.target));
        WriteFileBytes(Path("a.bin"), PatternBytes(70000, 1));
        WriteFileBytes(Path("b.bin"), PatternBytes(900, 2));
        McopyInto(source, Path("a.bin"), "A.BIN");
        McopyInto(source, Path("b.bin"), "B.BIN");

        const ProgramRun run = Run({"C=" + source, "D=" + backup, "E=" + target}, "1CD 4CD 3DEN6DEN2DE 5DE ");

        ExpectRoundTrip(run, target, {{"A.BIN", PatternBytes(70000, 1)}, {"B.BIN", PatternBytes(900, 2)}});
        // The root line picks the frame of the compare under key 2, whose log is still on screen
        // when it waits for the closing key.
        const Frame* compared = FrameWith(run, {" Comparing ROOT directory image", "Type any key to exit"});
        ASSERT_NE(compared, nullptr) << run.Transcript();
        // The target's count decides, not the image's: 1 onto 2 logs a FAT2 compare and 2 onto 1
        // does not.
        EXPECT_EQ(compared->Contains(" Comparing FAT2 image"), c.target == 2) << compared->Text();
        std::filesystem::remove_all(backup);
    }
}

}  // namespace
}  // namespace velmorak::testing
