// SPDX-License-Identifier: GPL-3.0-or-later
// The three operations in-process, where the memory budget and the moment of an Esc press
// can be chosen: loads smaller than the system area, buffers too small to hold an area,
// and abandons at every step boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drives/drive_selection.h"
#include "ui/interrupt_keys.h"
#include "host/command_line.h"
#include "host/host_state.h"
#include "host/memory_budget.h"
#include "support/scratch_dir.h"
#include "support/test_console.h"
#include "support/volume_tools.h"
#include "sysimage/backup_system_area.h"
#include "sysimage/compare_system_area.h"
#include "sysimage/restore_system_area.h"

namespace velmorak::testing {
namespace {

constexpr size_t kSector = 512;
constexpr size_t kFloppySystemArea = 33 * kSector;

// Floppy C with a file, folder D for the image, floppy E with other files as a target.
class SystemAreaOperationsTest : public ::testing::Test {
protected:
    SystemAreaOperationsTest() {
        MakeFloppyImage(source);
        MakeFatImage(target, 1440, "-f 2 -F 12 -i 0BADF00D");
        WriteFileBytes(scratch / "a.txt", PatternBytes(20000, 1));
        WriteFileBytes(scratch / "b.txt", PatternBytes(9000, 2));
        McopyInto(source, scratch / "a.txt", "A.TXT");
        McopyInto(target, scratch / "b.txt", "B.TXT");
        std::filesystem::create_directory(backup);
        const host::CommandLine line = host::ApplyCommandLine({"C=" + source, "D=" + backup, "E=" + target});
        EXPECT_EQ(line.action, host::CommandLine::Action::Run) << line.message;
        ui::SetUpInterruptKeys();
        drives::ResetFloppyContents();
    }
    ~SystemAreaOperationsTest() override {
        ui::DisarmInterruptKeys();
        drives::ResetFloppyContents();
        host::ResetHostState();
    }

    // Room for a transfer buffer of `sectors` sectors besides the reserve of 2048 bytes.
    static void AllowSectors(uint32_t sectors) { host::SetMemoryBudget(2048 + sectors * kSector); }

    // Runs one operation with the interrupt keys armed, as the menu does.
    static void RunArmed(void (*operation)()) {
        ui::ArmInterruptKeys();
        operation();
        ui::DisarmInterruptKeys();
        drives::ResetFloppyContents();
    }

    static bool ScreenHas(const std::string& text) {
        return ScreenText(console::Screen()).find(text) != std::string::npos;
    }

    static int OpenDescriptors() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    }

    std::string ImagePath() const { return backup + "/VELMORAK.SYS"; }

    ScratchDir scratch;
    const std::string source = scratch / "c.img";
    const std::string target = scratch / "e.img";
    const std::string backup = scratch / "d";
};

TEST_F(SystemAreaOperationsTest, BackupInLoadsSmallerThanTheSystemArea) {
    const std::string expected = ReadFileBytes(source).substr(0, kFloppySystemArea);
    for (const uint32_t load : {1u, 10u, 32u, 33u}) {
        SCOPED_TRACE(load);
        AllowSectors(load);
        ScopedTestConsole console("CD ");
        RunArmed(sysimage::BackupSystemArea);
        EXPECT_TRUE(ScreenHas(" All sectors backed up.")) << ScreenText(console::Screen());
        EXPECT_TRUE(ReadFileBytes(ImagePath()) == expected);
    }
}

TEST_F(SystemAreaOperationsTest, BuffersTooSmallAreRefusedAndTheTargetIsUntouched) {
    {
        ScopedTestConsole console("CD ");
        RunArmed(sysimage::BackupSystemArea);
    }
    const std::string image = ReadFileBytes(ImagePath());
    const std::string before = ReadFileBytes(target);

    // 20 sectors: the backup goes in two loads; the compare's second buffer cannot hold the
    // 14 root sectors beside the first; the restore holds both FAT copies and the root at
    // once (32 sectors) and cannot.
    AllowSectors(20);
    {
        ScopedTestConsole console("DE ");
        RunArmed(sysimage::CompareSystemArea);
        EXPECT_TRUE(ScreenHas(" Not enough memory for the transfer buffer")) << ScreenText(console::Screen());
        EXPECT_FALSE(ScreenHas("Comparing FAT1"));
        EXPECT_FALSE(ScreenHas("Type any key to exit"));
        EXPECT_EQ(console->KeysLeft(), 0u);
    }
    {
        ScopedTestConsole console("DE ");
        RunArmed(sysimage::RestoreSystemArea);
        EXPECT_TRUE(ScreenHas(" Not enough memory for the transfer buffer")) << ScreenText(console::Screen());
        EXPECT_FALSE(ScreenHas("Delete"));
        EXPECT_EQ(console->KeysLeft(), 0u);
        EXPECT_TRUE(ReadFileBytes(target) == before) << "nothing written, not even the boot sector";
    }
    // Not one sector: the backup refuses, says nothing of success, and keeps the old image.
    AllowSectors(0);
    {
        ScopedTestConsole console("CD  ");
        RunArmed(sysimage::BackupSystemArea);
        EXPECT_TRUE(ScreenHas(" Not enough memory for the transfer buffer")) << ScreenText(console::Screen());
        EXPECT_FALSE(ScreenHas("All sectors backed up"));
        EXPECT_TRUE(ScreenHas("Type any key to exit"));
        EXPECT_EQ(console->KeysLeft(), 0u);
        EXPECT_TRUE(ReadFileBytes(ImagePath()) == image);
        EXPECT_FALSE(std::filesystem::exists(backup + "/VELMORAK.$SY"));
    }
    EXPECT_FALSE(image.empty());
}

// Whether any screen the console waited on showed the exit popup.
bool PopupShown(const TestConsole& console) {
    for (const console::TextScreen& screen : console.Waits()) {
        if (RowText(screen, 24).find("Exit proceedure (Y/N) ?") != std::string::npos) return true;
    }
    return false;
}

TEST_F(SystemAreaOperationsTest, BackupAbandonedAtAnyStepLeavesTheOldImageOrTheNewOne) {
    const std::string area = ReadFileBytes(source).substr(0, kFloppySystemArea);
    const std::string sourceBefore = ReadFileBytes(source);
    const std::string old(kFloppySystemArea, 'o');
    AllowSectors(10);  // loads of 10, 10, 10 and 3 sectors
    // The steps of a whole run: a press at any of them after the drive letters (the first
    // comes before them) finds the popup answered by the "Y" after the letters; at the last,
    // after the closing key wait has taken that "Y", by the second.
    int polls = 0;
    {
        ScopedTestConsole console("CD ");
        RunArmed(sysimage::BackupSystemArea);
        polls = console->Polls();
    }
    std::set<std::string> left;
    for (int poll = 2; poll <= polls; ++poll) {
        SCOPED_TRACE(poll);
        WriteFileBytes(ImagePath(), old);
        const int descriptors = OpenDescriptors();
        ScopedTestConsole console("CDYY");
        console->InjectAtPoll(poll, console::KeyPress{console::kEscape, 0});
        RunArmed(sysimage::BackupSystemArea);
        EXPECT_TRUE(PopupShown(*console));
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the image file is closed";
        EXPECT_TRUE(ReadFileBytes(source) == sourceBefore);
        EXPECT_FALSE(std::filesystem::exists(backup + "/VELMORAK.$SY")) << "no part of a new image is left";
        const std::string image = ReadFileBytes(ImagePath());
        // Abandoned in the closing lines, after the success line: the image is the new one.
        if (ScreenHas(" All sectors backed up.")) {
            EXPECT_TRUE(image == area);
        }
        EXPECT_TRUE(image == old || image == area) << image.size();
        left.insert(image == old ? "old" : "new");
    }
    // Abandons before the image was whole kept the old one; those after, the new one.
    EXPECT_EQ(left, (std::set<std::string>{"old", "new"}));
}

TEST_F(SystemAreaOperationsTest, RestoreAbandonedAtAnyStepLeavesWholeAreasInOrder) {
    {
        ScopedTestConsole console("CD ");
        RunArmed(sysimage::BackupSystemArea);
    }
    const std::string image = ReadFileBytes(ImagePath());
    const std::string before = ReadFileBytes(target);
    // Every step of a whole run but the last comes before its delete question, the last key
    // wait; the last follows the answer.
    int polls = 0;
    {
        ScopedTestConsole console("DEN");
        RunArmed(sysimage::RestoreSystemArea);
        ASSERT_TRUE(ScreenHas(" All backed up system area sectors restored to the TARGET drive."));
        polls = console->Polls();
    }
    const std::string restored = ReadFileBytes(target);
    // The target after the boot sector, FAT copy 1, FAT copy 2 and the root were written.
    const size_t ends[] = {0, 1 * kSector, 10 * kSector, 19 * kSector, kFloppySystemArea};
    for (size_t i = 1; i < std::size(ends); ++i) {
        ASSERT_FALSE(restored.compare(ends[i - 1], ends[i] - ends[i - 1], before, ends[i - 1], ends[i] - ends[i - 1]) ==
                     0)
            << "each area differs between image and target";
    }

    std::set<size_t> states;
    for (int poll = 2; poll < polls; ++poll) {
        SCOPED_TRACE(poll);
        WriteFileBytes(target, before);
        WriteFileBytes(ImagePath(), image);
        const int descriptors = OpenDescriptors();
        ScopedTestConsole console("DEYN");
        console->InjectAtPoll(poll, console::KeyPress{console::kEscape, 0});
        RunArmed(sysimage::RestoreSystemArea);
        EXPECT_TRUE(PopupShown(*console));
        EXPECT_EQ(OpenDescriptors(), descriptors) << "the image file is closed";
        EXPECT_TRUE(ReadFileBytes(ImagePath()) == image) << "the image is never deleted on the way out";
        const std::string after = ReadFileBytes(target);
        size_t state = std::size(ends);
        for (size_t i = 0; i < std::size(ends); ++i) {
            if (after == restored.substr(0, ends[i]) + before.substr(ends[i])) state = i;
        }
        ASSERT_LT(state, std::size(ends)) << "the target holds whole areas, written in order";
        states.insert(state);
    }
    EXPECT_EQ(states, (std::set<size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace velmorak::testing
