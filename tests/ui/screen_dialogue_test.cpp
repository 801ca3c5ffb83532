// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's dialogue on real drives (a FAT16 volume image as C:, a folder as D:, floppy
// images behind A: and B:): the drive-letter questions, the floppy prompts and the
// readiness loop, and a claim that follows the floppy disk swapped in.
#include "ui/screen_dialogue.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "drives/drive_claims.h"
#include "drives/drive_fixture.h"
#include "drives/drive_queries.h"
#include "support/outside_holders.h"

namespace velmorak::testing {
namespace {

// 0 chosen, -1 the user left, 3 a floppy drive that does not exist.
int16_t ResultCode(const base::Result<drives::DrivePair, base::OperationOutcome>& chosen) {
    // A Result that converts to true holds the pair. Of the errors only Abandoned is told apart;
    // any other ending gives 3.
    if (chosen) return 0;
    return chosen.error().ending == base::Ending::Abandoned ? -1 : 3;
}

// `keys` is all the input and `rows` the whole expected output. The letters are compared only when
// a pair was chosen, so the 'C' and 'Q' of UnmappedSecondDriveThenYes are not looked at.
struct DialogueCase {
    const char* name;
    std::string keys;
    int16_t result;
    char first;                     // 0: not checked
    char second;                    // 0: not checked
    std::vector<std::string> rows;  // from row 1
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of the case
// instead of the bytes of the struct, so it must stay in the namespace of the struct.
void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class SelectDrivePairTest : public DriveDialogueTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(SelectDrivePairTest, ShowsTheDialogueAndGivesItsResult) {
    const DialogueCase& c = GetParam();
    MapDrives();
    ScopedTestConsole console(c.keys);
    ui::ScreenDialogue dialogue;
    const auto chosen = dialogue.ChooseDrives(drives::Role::Source, drives::Role::Backup);
    EXPECT_EQ(ResultCode(chosen), c.result);
    if (chosen) {
        EXPECT_EQ(chosen->first.letter, c.first);
        EXPECT_EQ(chosen->second.letter, c.second);
    }
    EXPECT_EQ(Rows(1, c.rows.size()), c.rows) << ScreenText(console::Screen());
    // The row after the last expected one must be empty, which catches an extra prompt that
    // comparing the listed rows alone would miss.
    EXPECT_EQ(RowText(console::Screen(), static_cast<int>(c.rows.size()) + 1), "") << "nothing further is printed";
    EXPECT_EQ(console->KeysLeft(), 0u);
}

// The keys answer the prompts in order. In "1nCD" the digit is refused, `n` declines to leave,
// then C and D answer the two questions. In "C5xD" the `x` shows that a key other than yes also
// means stay, and only the second question is repeated. In "A.A." each dot is the key for an
// insert prompt. The case names become parts of test names, so they must be unique and without
// spaces or punctuation.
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

// B answers the drive question, the dot the insert prompt, and `x` the wait after the "no such
// drive" line. The dialogue then ends with an error and does not ask for the target drive, unlike
// a drive whose disk is not ready, which is probed again.
TEST_F(DriveDialogueTest, AnAbsentFloppyDriveEndsTheDialogueWithThree) {
    MapDrives("floppy.img", "");
    ScopedTestConsole console("B.x");
    ui::ScreenDialogue dialogue;
    const auto chosen = dialogue.ChooseDrives(drives::Role::Backup, drives::Role::Target);
    EXPECT_EQ(ResultCode(chosen), 3);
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
    ui::ScreenDialogue dialogue;
    EXPECT_THROW((void)dialogue.MakeReady({'B', drives::Role::Source}), console::InputExhausted);
    // The message stands four times for three keys because each probe prints its line before it
    // waits; the fourth line is followed by the wait that throws.
    EXPECT_EQ(Rows(1, 8),
              (std::vector<std::string>{"  Insert source floppy in B:", "    and type any key when ready ...", "",
                                        GetParam().line, GetParam().line, GetParam().line, GetParam().line, ""}));
    // One wait at the insert prompt and four after failed probes make five; the wait that throws
    // is counted too.
    EXPECT_EQ(console->Waits().size(), 5u);
    EXPECT_EQ(drives::gFloppyContents[1], "Source") << "the slot keeps the role whatever the probe finds";
}

INSTANTIATE_TEST_SUITE_P(Cases, FloppyNotReadyTest,
                         ::testing::Values(NotReadyCase{"NoDisk", "absent.img", "B: Not Ready (open door or no disk)"},
                                           NotReadyCase{"Unformatted", "blank.img",
                                                        "B: Not Ready (unformatted or bad disk)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// MakeReady gives a value that tests false when the drive is ready. The first call uses the only
// key of the script, so a second insert prompt would also run out of input.
TEST_F(DriveDialogueTest, TheSameRoleTwiceInARowIsNotPromptedAgain) {
    MapDrives();
    ScopedTestConsole console(".");
    ui::ScreenDialogue dialogue;
    EXPECT_FALSE(dialogue.MakeReady({'A', drives::Role::Target}));
    const int row = console::Screen().CursorRow();
    EXPECT_FALSE(dialogue.MakeReady({'A', drives::Role::Target}));
    EXPECT_EQ(console::Screen().CursorRow(), row);
    EXPECT_EQ(console->Waits().size(), 1u);
    EXPECT_EQ(drives::gFloppyContents[0], "Target");
    EXPECT_EQ(drives::gFloppyContents[1], "Empty");
}

TEST_F(DriveDialogueTest, AfterAResetTheDiskIsAskedForAgain) {
    MapDrives();
    ScopedTestConsole console("..");
    ui::ScreenDialogue dialogue;
    EXPECT_FALSE(dialogue.MakeReady({'A', drives::Role::Source}));
    drives::ResetFloppyContents();
    EXPECT_EQ(drives::gFloppyContents[0], "Empty");
    EXPECT_FALSE(dialogue.MakeReady({'A', drives::Role::Source}));
    EXPECT_EQ(console->Waits().size(), 2u);
    // The first prompt takes three rows, two of text and an empty one, so the second starts on row
    // 1 + 3 = 4.
    EXPECT_EQ(RowText(console::Screen(), 4), "  Insert source floppy in A:");
}

TEST_F(DriveDialogueTest, AnInsertPromptPastColumnThreeStartsOnANewLine) {
    MapDrives();
    ScopedTestConsole console(".");
    // Three characters printed from column 1 leave the cursor on column 4, which is far enough for
    // the prompt to begin on a new row.
    console::Screen().Print("xyz");
    ui::ScreenDialogue dialogue;
    EXPECT_FALSE(dialogue.MakeReady({'A', drives::Role::Backup}));
    EXPECT_EQ(Rows(1, 3),
              (std::vector<std::string>{"xyz", "  Insert backup floppy in A:", "    and type any key when ready ..."}));
}

TEST_F(DriveDialogueTest, OtherLettersAreNeverProbed) {
    MapDrives();
    ScopedTestConsole console;
    ui::ScreenDialogue dialogue;
    // Q has no drive behind it, as the UnmappedFirstDrive case shows, and still gives no error
    // here: a missing drive of this kind is reported by the letter question, not by MakeReady.
    for (drives::DriveLetter letter : {'C', 'D', 'Q', 'Z'})
        EXPECT_FALSE(dialogue.MakeReady({letter, drives::Role::Source})) << letter;
    EXPECT_TRUE(console->Waits().empty());
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n'));
}

// Keys from a script; `at_wait` runs as each key wait begins, with the wait's number.
class WaitHookConsole final : public console::ConsoleDevice {
public:
    WaitHookConsole(std::string keys, std::function<void(int)> at_wait)
        : keys_(std::move(keys)), at_wait_(std::move(at_wait)) {}
    void Show(const console::TextScreen&) override {}
    // The count is raised before the call, so the first wait has the number 1. The hook runs
    // before a key is read, so it can look at the screen as it stands during the wait, or change
    // something the next attempt will meet.
    void BeginKeyWait(const console::TextScreen&) override { at_wait_(++waits_); }
    // A timeout of 0 is a poll and reports no key without using one up, so polling cannot eat the
    // script. Any other timeout returns the next key at once, or throws when the script has ended.
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override {
        if (timeout_ms == 0) return std::nullopt;
        if (next_ >= keys_.size()) throw console::InputExhausted();
        return console::KeyPress{static_cast<uint8_t>(keys_[next_++]), 0};
    }
    void Bell() override {}
    bool Paced() const override { return false; }
    int Waits() const { return waits_; }

private:
    std::string keys_;
    size_t next_ = 0;
    int waits_ = 0;
    std::function<void(int)> at_wait_;
};

using FloppyClaimsTest = ClaimsFixture;

TEST_F(FloppyClaimsTest, AClaimFollowsTheFloppyDiskSwappedIn) {
    // The backup disk is in A: and claimed for writing; then the source disk, which
    // another process writes, is put behind the path, and taken out of its hands later.
    const std::string backupDisk = scratch / "backup-disk.img";
    // The hard link is a second name for the same file, so the backup disk can still be reached
    // and its lock tested after the floppy path has been given to another file.
    std::filesystem::create_hard_link(floppy_, backupDisk);
    ScopedTestConsole setup;
    // Setting the slot by hand stands for a backup disk that was already asked for. The later
    // request for the Source role differs from it and so brings up the insert prompt.
    drives::gFloppyContents[0] = std::string(drives::kBackupRole);
    drives::DriveClaims claims;
    ASSERT_TRUE(claims.TryClaim({'A', drives::Role::Source}, drives::DriveUse::Read));
    ASSERT_TRUE(claims.TryClaim({'A', drives::Role::Backup}, drives::DriveUse::Write));
    EXPECT_FALSE(OutsideLock::Available(backupDisk, LOCK_SH));

    const std::string sourceDisk = scratch / "source-disk.img";
    MakeFloppyImage(sourceDisk);
    // This takes away just one name; the backup file lives on through its other link. It must come
    // before the next line, because create_hard_link fails when the new name already exists.
    std::filesystem::remove(floppy_);
    std::filesystem::create_hard_link(sourceDisk, floppy_);
    std::optional<OutsideLock> other;
    // An exclusive lock on the source disk blocks even a claim for reading, which is what brings
    // about the in-use waits.
    other.emplace(sourceDisk, LOCK_EX);

    std::vector<std::string> screens;
    // Waits: the insert prompt, then the in-use line twice.
    auto device = std::make_unique<WaitHookConsole>("kkk", [&](int wait) {
        // The cursor stands on the row after the line just printed, so the row above it holds the
        // message that this wait belongs to.
        screens.push_back(RowText(console::Screen(), console::Screen().CursorRow() - 1));
        if (wait == 3) other.reset();  // the other process ends during the second in-use wait
    });
    WaitHookConsole* console = device.get();
    auto previous = console::InstallConsole(std::move(device));
    ui::ScreenDialogue dialogue;
    const bool ready = !dialogue.MakeReady({'A', drives::Role::Source});
    const auto installed = console::InstallConsole(std::move(previous));  // keeps `console` alive

    EXPECT_TRUE(ready);
    // `screens` gets one entry for each wait. This has to be an assertion that stops the test,
    // since with fewer than three waits the indexes below would be out of range.
    ASSERT_EQ(console->Waits(), 3);
    EXPECT_EQ(screens[1], " Drive A: in use by another process");
    EXPECT_EQ(screens[2], " Drive A: in use by another process");
    // An exclusive lock is refused here while a shared one is granted on the next line, which
    // together show that the disk is held with a shared lock.
    EXPECT_FALSE(OutsideLock::Available(sourceDisk, LOCK_EX)) << "the source disk is read now";
    EXPECT_TRUE(OutsideLock::Available(sourceDisk, LOCK_SH));
    EXPECT_FALSE(OutsideLock::Available(backupDisk, LOCK_SH)) << "the backup disk stays held";
}

}  // namespace
}  // namespace velmorak::testing
