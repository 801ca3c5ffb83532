// SPDX-License-Identifier: GPL-3.0-or-later
// The drive dialogue and the floppy readiness loop as a user meets them: the whole
// program in scripted mode, menu entry 1 (backup of the system area) asking for its drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

class DriveDialogueProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFatImage(scratch / "c.img", 16384, "-F 16");
        std::filesystem::create_directory(scratch / "d");
    }

    std::vector<std::string> Drives(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> drives{"C=" + scratch / "c.img", "D=" + scratch / "d"};
        drives.insert(drives.end(), more.begin(), more.end());
        return drives;
    }

    // The rows of `frame` from the one that reads `first` on, `count` rows in all.
    static std::vector<std::string> RowsFrom(const Frame& frame, const std::string& first, size_t count) {
        for (int row = 1; row <= 25; ++row) {
            if (frame.Row(row) != first) continue;
            std::vector<std::string> rows;
            for (int r = row; r < row + static_cast<int>(count) && r <= 25; ++r) rows.push_back(frame.Row(r));
            return rows;
        }
        return {};
    }

    static int CountFrames(const ProgramRun& run, const std::string& text) {
        int count = 0;
        for (const Frame& frame : run.frames) count += frame.Contains(text) ? 1 : 0;
        return count;
    }

    ScratchDir scratch;
};

TEST_F(DriveDialogueProgramTest, WrongLettersAreAskedAgainUntilTheUserLeaves) {
    // Title key, menu 1, a digit, "n", lower-case c, punctuation for the second drive, "y".
    const ProgramRun run = RunProgram(Drives(), " 15nc#y9");
    ASSERT_EQ(run.exit_status, 0) << run.Transcript();
    const Frame* frame = run.FindFrame(" Backup drive letter ? #");
    ASSERT_NE(frame, nullptr) << run.Transcript();
    EXPECT_EQ(RowsFrom(*frame, " Source drive letter ? 5", 6),
              (std::vector<std::string>{" Source drive letter ? 5", " Invalid drive letter ... Exit (Y/N)", "",
                                        " Source drive letter ? C", " Backup drive letter ? #",
                                        " Invalid drive letter ... Exit (Y/N)"}))
        << frame->Text();
    // "y" leaves the operation: the menu comes back and "9" ends the program.
    EXPECT_TRUE(run.Last().Contains("9) Exit")) << run.Last().Text();
}

TEST_F(DriveDialogueProgramTest, ADriveThatCannotBeQueriedIsOfferedTheExit) {
    const ProgramRun run = RunProgram(Drives(), " 1QY9");
    ASSERT_EQ(run.exit_status, 0) << run.Transcript();
    const Frame* frame = run.FindFrame(" Drive does not exist or is not formatted ... Exit (Y/N)");
    ASSERT_NE(frame, nullptr) << run.Transcript();
    EXPECT_EQ(RowsFrom(*frame, " Source drive letter ? Q", 2),
              (std::vector<std::string>{" Source drive letter ? Q",
                                        " Drive does not exist or is not formatted ... Exit (Y/N)"}));
}

TEST_F(DriveDialogueProgramTest, OneFloppyDriveForBothRolesAsksForEachDisk) {
    MakeFloppyImage(scratch / "a.img");
    // The keys end at the second insert prompt.
    const ProgramRun run = RunProgram(Drives({"A=" + scratch / "a.img"}), " 1a.A");
    EXPECT_EQ(run.exit_status, 2) << run.Transcript();
    EXPECT_EQ(RowsFrom(run.Last(), " Source drive letter ? A", 8),
              (std::vector<std::string>{" Source drive letter ? A", "  Insert source floppy in A:",
                                        "    and type any key when ready ...", "", " Backup drive letter ? A",
                                        "  Insert backup floppy in A:", "    and type any key when ready ...", ""}))
        << run.Last().Text();
}

TEST_F(DriveDialogueProgramTest, AnAbsentFloppyDriveEndsTheOperation) {
    // B: is not mapped: after the insert prompt the probe finds no such drive.
    const ProgramRun run = RunProgram(Drives(), " 1b..9");
    ASSERT_EQ(run.exit_status, 0) << run.Transcript();
    const Frame* frame = run.FindFrame("B: Not Ready (no such drive)");
    ASSERT_NE(frame, nullptr) << run.Transcript();
    EXPECT_EQ(RowsFrom(*frame, " Source drive letter ? B", 6),
              (std::vector<std::string>{" Source drive letter ? B",
                                        "  Insert source floppy in B:", "    and type any key when ready ...", "",
                                        "B: Not Ready (no such drive)", ""}));
    EXPECT_TRUE(run.Last().Contains("9) Exit")) << run.Last().Text();
}

TEST_F(DriveDialogueProgramTest, AFloppyThatStaysNotReadyKeepsAskingOneKeyPerProbe) {
    // A: names a file that is not there: no disk in the drive. Three keys answer three
    // probes; the fourth probe's wait finds the keys at an end.
    const ProgramRun run = RunProgram(Drives({"A=" + scratch / "no-disk.img"}), " 1A.xyz");
    EXPECT_EQ(run.exit_status, 2) << run.Transcript();
    EXPECT_EQ(CountFrames(run, "A: Not Ready (open door or no disk)"), 4) << run.Transcript();
    const Frame& last = run.Last();
    EXPECT_EQ(RowsFrom(last, "  Insert source floppy in A:", 7),
              (std::vector<std::string>{"  Insert source floppy in A:", "    and type any key when ready ...", "",
                                        "A: Not Ready (open door or no disk)", "A: Not Ready (open door or no disk)",
                                        "A: Not Ready (open door or no disk)", "A: Not Ready (open door or no disk)"}))
        << last.Text();
}

TEST_F(DriveDialogueProgramTest, AnUnformattedFloppyIsABadDisk) {
    WriteFileBytes(scratch / "blank.img", std::string(1474560, '\0'));
    const ProgramRun run = RunProgram(Drives({"A=" + scratch / "blank.img"}), " 1A.x");
    EXPECT_EQ(run.exit_status, 2) << run.Transcript();
    EXPECT_EQ(CountFrames(run, "A: Not Ready (unformatted or bad disk)"), 2) << run.Transcript();
}

}  // namespace
}  // namespace velmorak::testing
