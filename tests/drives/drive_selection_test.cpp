// SPDX-License-Identifier: GPL-3.0-or-later
// The drive-letter dialogue, the floppy prompts and the readiness loop on real drives:
// a FAT16 volume image as C:, a folder as D:, floppy images behind A: and B:.
#include "drives/drive_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "drive_fixture.h"
#include "drives/drive_queries.h"

namespace velmorak::testing {
namespace {

class DriveDialogueTest : public DriveFixture {
protected:
    void SetUp() override {
        MakeFatImage(scratch / "c.img", 16384, "-F 16");
        MakeFloppyImage(scratch / "floppy.img");
        WriteFileBytes(scratch / "blank.img", std::string(1474560, '\0'));
        std::filesystem::create_directory(scratch / "d");
    }

    // A: the floppy image, B: a path with no disk behind it (both unless told otherwise).
    void MapDrives(const std::string& a = "floppy.img", const std::string& b = "absent.img") {
        std::vector<std::string> arguments{"C=" + scratch / "c.img", "D=" + scratch / "d"};
        if (!a.empty()) arguments.push_back("A=" + scratch / a);
        if (!b.empty()) arguments.push_back("B=" + scratch / b);
        Map(arguments);
    }
};

struct DialogueCase {
    const char* name;
    std::string keys;
    int16_t result;
    char first;                     // 0: not checked
    char second;                    // 0: not checked
    std::vector<std::string> rows;  // from row 1
};

void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class SelectDrivePairTest : public DriveDialogueTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(SelectDrivePairTest, ShowsTheDialogueAndGivesItsResult) {
    const DialogueCase& c = GetParam();
    MapDrives();
    ScopedTestConsole console(c.keys);
    DriveLetter first = '?';
    DriveLetter second = '?';
    int16_t result = 99;
    SelectDrivePair(first, kSourceRole, second, kBackupRole, result);
    EXPECT_EQ(result, c.result);
    if (c.first) {
        EXPECT_EQ(first, c.first);
    }
    if (c.second) {
        EXPECT_EQ(second, c.second);
    }
    EXPECT_EQ(Rows(1, c.rows.size()), c.rows) << ScreenText(platform::Screen());
    EXPECT_EQ(RowText(platform::Screen(), static_cast<int>(c.rows.size()) + 1), "") << "nothing further is printed";
    EXPECT_EQ(console->KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectDrivePairTest,
    ::testing::Values(
        DialogueCase{"TwoHardDrives", "CD", 0, 'C', 'D', {"", " Source drive letter ? C", " Backup drive letter ? D"}},
        DialogueCase{"LowerCaseIsEchoedUpperCase",
                     "cd",
                     0,
                     'C',
                     'D',
                     {"", " Source drive letter ? C", " Backup drive letter ? D"}},
        DialogueCase{
            "SameDriveForBoth", "CC", 0, 'C', 'C', {"", " Source drive letter ? C", " Backup drive letter ? C"}},
        DialogueCase{"DigitThenAnotherTry",
                     "1nCD",
                     0,
                     'C',
                     'D',
                     {"", " Source drive letter ? 1", " Invalid drive letter ... Exit (Y/N)", "",
                      " Source drive letter ? C", " Backup drive letter ? D"}},
        DialogueCase{"PunctuationThenYes",
                     "#Y",
                     -1,
                     0,
                     0,
                     {"", " Source drive letter ? #", " Invalid drive letter ... Exit (Y/N)"}},
        DialogueCase{"LowerCaseYesLeaves",
                     "1y",
                     -1,
                     0,
                     0,
                     {"", " Source drive letter ? 1", " Invalid drive letter ... Exit (Y/N)"}},
        DialogueCase{"UnmappedFirstDrive",
                     "QnCD",
                     0,
                     'C',
                     'D',
                     {"", " Source drive letter ? Q", " Drive does not exist or is not formatted ... Exit (Y/N)", "",
                      " Source drive letter ? C", " Backup drive letter ? D"}},
        // The second question is asked again without an empty line before it.
        DialogueCase{"InvalidSecondDrive",
                     "C5xD",
                     0,
                     'C',
                     'D',
                     {"", " Source drive letter ? C", " Backup drive letter ? 5",
                      " Invalid drive letter ... Exit (Y/N)", " Backup drive letter ? D"}},
        DialogueCase{"UnmappedSecondDriveThenYes",
                     "CQY",
                     -1,
                     'C',
                     'Q',
                     {"", " Source drive letter ? C", " Backup drive letter ? Q",
                      " Drive does not exist or is not formatted ... Exit (Y/N)"}},
        // One floppy drive for both roles: a prompt for each role's disk.
        DialogueCase{"OneFloppyForBothRoles",
                     "A.A.",
                     0,
                     'A',
                     'A',
                     {"", " Source drive letter ? A", "  Insert source floppy in A:",
                      "    and type any key when ready ...", "", " Backup drive letter ? A",
                      "  Insert backup floppy in A:", "    and type any key when ready ...", ""}},
        DialogueCase{"FloppyAndHardDrive",
                     "a.D",
                     0,
                     'A',
                     'D',
                     {"", " Source drive letter ? A", "  Insert source floppy in A:",
                      "    and type any key when ready ...", "", " Backup drive letter ? D"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveDialogueTest, AnAbsentFloppyDriveEndsTheDialogueWithThree) {
    MapDrives("floppy.img", "");
    ScopedTestConsole console("B.x");
    DriveLetter first = '?';
    DriveLetter second = '?';
    int16_t result = 0;
    SelectDrivePair(first, kBackupRole, second, kTargetRole, result);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Rows(1, 7), (std::vector<std::string>{"", " Backup drive letter ? B", "  Insert backup floppy in B:",
                                                    "    and type any key when ready ...", "",
                                                    "B: Not Ready (no such drive)", ""}));
    EXPECT_EQ(console->KeysLeft(), 0u);
}

struct NotReadyCase {
    const char* name;
    std::string floppy;  // what stands behind B:
    std::string line;
};

void PrintTo(const NotReadyCase& c, std::ostream* out) { *out << c.name; }

class FloppyNotReadyTest : public DriveDialogueTest, public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(FloppyNotReadyTest, EveryProbeShowsOneMessageAndWaitsForOneKey) {
    MapDrives("floppy.img", GetParam().floppy);
    // The insert prompt's key, then three keys for three failed probes; the fourth probe's
    // wait finds no key left.
    ScopedTestConsole console(".123");
    int16_t result = 0;
    EXPECT_THROW(EnsureDriveReady('B', kSourceRole, result), platform::InputExhausted);
    EXPECT_EQ(Rows(1, 8),
              (std::vector<std::string>{"  Insert source floppy in B:", "    and type any key when ready ...", "",
                                        GetParam().line, GetParam().line, GetParam().line, GetParam().line, ""}));
    EXPECT_EQ(console->Waits().size(), 5u);
    EXPECT_EQ(gFloppyContents[1], "Source") << "the slot keeps the role whatever the probe finds";
}

INSTANTIATE_TEST_SUITE_P(Cases, FloppyNotReadyTest,
                         ::testing::Values(NotReadyCase{"NoDisk", "absent.img", "B: Not Ready (open door or no disk)"},
                                           NotReadyCase{"Unformatted", "blank.img",
                                                        "B: Not Ready (unformatted or bad disk)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveDialogueTest, TheSameRoleTwiceInARowIsNotPromptedAgain) {
    MapDrives();
    ScopedTestConsole console(".");
    int16_t result = 5;
    EnsureDriveReady('A', kTargetRole, result);
    EXPECT_EQ(result, 0);
    const int row = platform::Screen().CursorRow();
    EnsureDriveReady('A', kTargetRole, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(platform::Screen().CursorRow(), row);
    EXPECT_EQ(console->Waits().size(), 1u);
    EXPECT_EQ(gFloppyContents[0], "Target");
    EXPECT_EQ(gFloppyContents[1], "Empty");
}

TEST_F(DriveDialogueTest, AfterAResetTheDiskIsAskedForAgain) {
    MapDrives();
    ScopedTestConsole console("..");
    int16_t result = 0;
    EnsureDriveReady('A', kSourceRole, result);
    ResetFloppyContents();
    EXPECT_EQ(gFloppyContents[0], "Empty");
    EnsureDriveReady('A', kSourceRole, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console->Waits().size(), 2u);
    EXPECT_EQ(RowText(platform::Screen(), 4), "  Insert source floppy in A:");
}

TEST_F(DriveDialogueTest, AnInsertPromptPastColumnThreeStartsOnANewLine) {
    MapDrives();
    ScopedTestConsole console(".");
    platform::Screen().Print("xyz");
    int16_t result = 0;
    EnsureDriveReady('A', kBackupRole, result);
    EXPECT_EQ(Rows(1, 3),
              (std::vector<std::string>{"xyz", "  Insert backup floppy in A:", "    and type any key when ready ..."}));
}

TEST_F(DriveDialogueTest, OtherLettersAreNeverProbed) {
    MapDrives();
    ScopedTestConsole console;
    for (DriveLetter letter : {'C', 'D', 'Q', 'Z'}) {
        int16_t result = 7;
        EnsureDriveReady(letter, kSourceRole, result);
        EXPECT_EQ(result, 0) << letter;
    }
    EXPECT_TRUE(console->Waits().empty());
    EXPECT_EQ(ScreenText(platform::Screen()), std::string(25, '\n'));
}

struct ProbeCase {
    const char* name;
    std::string a;  // what stands behind A: ("" unmapped)
    int16_t readiness;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ProbeDriveReadyTest : public DriveDialogueTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeDriveReadyTest, GivesTheReadinessClass) {
    MapDrives(GetParam().a, "");
    EXPECT_EQ(ProbeDriveReady('A'), GetParam().readiness);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeDriveReadyTest,
                         ::testing::Values(ProbeCase{"Ready", "floppy.img", 0},
                                           ProbeCase{"Unformatted", "blank.img", 1},
                                           ProbeCase{"NoDisk", "absent.img", 2}, ProbeCase{"NoSuchDrive", "", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveDialogueTest, GetDiskInfoOfAFloppyImage) {
    MapDrives();
    const DiskInfo info = GetDiskInfo('A');
    EXPECT_EQ(info.BytesPerSector, 512);
    EXPECT_EQ(info.SectorsPerCluster, 1);
    EXPECT_EQ(info.TotalClusters, 2847);
    EXPECT_EQ(info.FreeClusters, 2847);
}

TEST_F(DriveDialogueTest, GetDiskInfoOfAnUnmappedDriveGivesTheFailureValues) {
    MapDrives();
    const DiskInfo info = GetDiskInfo('Q');
    EXPECT_EQ(info.SectorsPerCluster, -1);
    EXPECT_EQ(info.BytesPerSector, -1);
    EXPECT_EQ(info.FreeClusters, 65535);
    EXPECT_EQ(info.TotalClusters, 65535);
}

TEST_F(DriveDialogueTest, OnlyALetterNamesADrive) {
    MapDrives();
    // "#" AND 31 is C's drive number and "!" AND 31 is A's; neither names a drive.
    EXPECT_EQ(GetDiskInfo('#').SectorsPerCluster, -1);
    EXPECT_EQ(ProbeDriveReady('!'), 3);
    EXPECT_EQ(GetDiskInfo('c').TotalClusters, GetDiskInfo('C').TotalClusters);
}

TEST_F(DriveDialogueTest, GetFreeSectorsCountsSectorsOfFreeClusters) {
    WriteFileBytes(scratch / "data.bin", PatternBytes(10000, 1));
    McopyInto(scratch / "floppy.img", scratch / "data.bin", "DATA.BIN");
    MapDrives();
    ScopedTestConsole console;
    int32_t free = 0;
    int16_t result = 7;
    GetFreeSectors('A', free, result);
    EXPECT_EQ(free, 2847 - 20);  // 10000 bytes take 20 clusters of one sector
    EXPECT_EQ(result, 7) << "left untouched on success";
    GetFreeSectors('C', free, result);
    const DiskInfo c = GetDiskInfo('C');
    EXPECT_EQ(free, c.SectorsPerCluster * c.FreeClusters);
    EXPECT_TRUE(console->Waits().empty());
}

TEST_F(DriveDialogueTest, GetFreeSectorsOfAnUnmappedDriveReportsAndGivesMinusOne) {
    MapDrives();
    ScopedTestConsole console(".");
    int32_t free = 123;
    int16_t result = 0;
    GetFreeSectors('Q', free, result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(RowText(platform::Screen(), 1), " Drive: Q is not formatted ... press any key to exit");
    EXPECT_EQ(platform::Screen().CursorRow(), 2);
    EXPECT_EQ(console->Waits().size(), 1u);
}

}  // namespace
}  // namespace velmorak::testing
