// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program at its two ends: a drive it cannot use is refused before the title,
// and on leaving it writes what each operation of the run did to standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

class FrontendStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFloppyImage(scratch_ / "c.img");
        McopyInto(scratch_ / "c.img", "/etc/hostname", "HOST.TXT");
    }
    ScratchDir scratch_;
};

TEST_F(FrontendStartupTest, ADriveThatCannotBeUsedIsOneLineOnStandardErrorBeforeTheTitle) {
    const std::string fat32 = scratch_ / "big.img";
    const std::string disk = scratch_ / "disk.img";
    MakeFatImage(fat32, 300000, "-F 32");
    ASSERT_EQ(RunCommand("truncate -s 8M " + Quote(disk) +
                         " && printf 'start=2048, size=8192, type=1\\n' | sfdisk -q " + Quote(disk) +
                         " >/dev/null 2>&1 && mkfs.fat -F 12 --offset=2048 " + Quote(disk) + " 4096 >/dev/null 2>&1"),
              0);
    const struct {
        std::string argument;
        std::string line;
    } cases[] = {
        {"C=" + fat32,
         "velmorak: C=" + fat32 + " holds a FAT32 volume; velmorak handles FAT12 and FAT16 volumes only\n"},
        {"E=" + disk,
         "velmorak: E=" + disk + " holds a partition table; name a partition, for example E=" + disk + "@1\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram({"D=" + scratch_.path().string(), c.argument}, " 9");
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_TRUE(run.frames.empty()) << run.Transcript();
        EXPECT_EQ(run.standard_error, c.line);
    }
}

TEST_F(FrontendStartupTest, OnLeavingOneLinePerOperationOnStandardError) {
    const std::vector<std::string> drives = {"C=" + scratch_ / "c.img", "D=" + scratch_.path().string()};
    // Key 9 after two backups and an abandoned compare.
    const ProgramRun run = RunProgram(drives,
                                      " 1CDx4CDx2D\x1b"
                                      "CYx9");
    EXPECT_EQ(run.exit_status, 0) << run.Transcript();
    EXPECT_EQ(run.standard_error,
              "Backup system area to VELMORAK.SYS (Source C:, Backup D:): All sectors backed up.\n"
              "Backup file area to VELMORAK.DAT (Source C:, Backup D:): All clusters backed up.\n"
              "Compare system area with VELMORAK.SYS (Backup D:, Target C:): Abandoned\n");
    // The keys run out in the middle of an operation.
    const ProgramRun cut = RunProgram(drives, " 5D");
    EXPECT_EQ(cut.exit_status, 2);
    EXPECT_EQ(cut.standard_error,
              "Compare file area with VELMORAK.DAT (no drives chosen): Not finished (the keys ran out)\n");
    // Nothing for a run without an operation, the help included.
    for (const char* keys : {" 9", " hx9", " x"}) EXPECT_EQ(RunProgram(drives, keys).standard_error, "") << keys;
}

}  // namespace
}  // namespace velmorak::testing
