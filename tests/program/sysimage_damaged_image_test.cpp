// SPDX-License-Identifier: GPL-3.0-or-later
// A VELMORAK.SYS from outside that is short, empty or garbage: the compare and the restore
// end with " Could not read backup file" and a key, and the target stays as it was.
#include <functional>

#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using DamagedSystemImageTest = SystemAreaProgramTest;

// `damage` gets the whole file as a string, so a case can change its length as well as single
// fields.
struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;  // applied to a good floppy image
};

TEST_F(DamagedSystemImageTest, EndsWithTheReadErrorLineAndWritesNothing) {
    const DamageCase cases[] = {
        {"empty file", [](std::string& i) { i.clear(); }},
        {"shorter than one sector", [](std::string& i) { i.resize(100); }},
        {"shorter than the areas it claims", [](std::string& i) { i.resize(12000); }},
        {"root cut by one byte", [](std::string& i) { i.resize(i.size() - 1); }},
        {"zero boot sector", [](std::string& i) { i.replace(0, 512, std::string(512, '\0')); }},
        {"zero counts",
         [](std::string& i) {
             // With both counts zero the block claims just the root's 14 sectors, 7168 bytes, so
             // this file is longer than its claim, unlike the cut ones above.
             PutLittleEndian(i, 14, 0, 2);  // reserved sectors
             PutLittleEndian(i, 22, 0, 2);  // sectors per FAT
         }},
        {"no root entries", [](std::string& i) { PutLittleEndian(i, 17, 0, 2); }},
        {"huge counts",
         [](std::string& i) {
             // The claim grows to 65535 + 2 * 65535 + 4096 root sectors, 200701 in all, against
             // the 33 the file holds.
             PutLittleEndian(i, 14, 0xFFFF, 2);
             PutLittleEndian(i, 17, 0xFFFF, 2);
             PutLittleEndian(i, 22, 0xFFFF, 2);
         }},
        {"one FAT copy claimed", [](std::string& i) { i[16] = 1; }},
        {"garbage sector size", [](std::string& i) { PutLittleEndian(i, 11, 0x0300, 2); }},
        {"random bytes", [](std::string& i) { i = PatternBytes(16896, 77); }},
    };
    const std::string source = Path("c.img");
    MakeFloppyImage(source);
    // One boot sector, two FATs of 9 sectors and a root of 14 make 33. This floppy has no file
    // while the target gets one, so a FAT or root written by mistake would show in the target's
    // bytes.
    const std::string good = Sectors(ReadFileBytes(source), 0, 33);
    const std::string target = Path("e.img");
    MakeFloppyImage(target);
    WriteFileBytes(Path("a.txt"), PatternBytes(3000, 1));
    McopyInto(target, Path("a.txt"), "A.TXT");
    const std::string before = ReadFileBytes(target);
    const std::string backup = Folder("d");

    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = good;
        c.damage(image);
        WriteFileBytes(backup + "/VELMORAK.SYS", image);

        // The space after each pair of letters is the key that leaves the error line; without it
        // that wait would swallow the 3.
        const ProgramRun run = Run({"D=" + backup, "E=" + target}, "2DE 3DE ");

        // Both operations end with the same line, so the title is matched too; the line alone
        // would find the compare's frame twice.
        const Frame* compare = FrameWith(run, {" Compare VELMORAK.SYS", " Could not read backup file"});
        ASSERT_NE(compare, nullptr) << run.Transcript();
        EXPECT_EQ(compare->Row(5), " Could not read backup file") << compare->Text();
        EXPECT_EQ(TextRows(*compare, 16, 25), std::vector<std::string>{}) << "nothing compared";
        const Frame* restore = FrameWith(run, {" Restore VELMORAK.SYS", " Could not read backup file"});
        ASSERT_NE(restore, nullptr) << run.Transcript();
        EXPECT_EQ(restore->Row(5), " Could not read backup file") << restore->Text();
        // A compare that runs through ends with this line and a finished restore with the delete
        // question, so neither may appear in the run.
        EXPECT_EQ(run.FindFrame("Type any key to exit"), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame("Delete"), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(target) == before) << "the target is untouched";
        EXPECT_TRUE(ReadFileBytes(backup + "/VELMORAK.SYS") == image) << "the image is only read";
    }
}

}  // namespace
}  // namespace velmorak::testing
