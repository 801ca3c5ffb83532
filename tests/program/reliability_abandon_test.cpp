// SPDX-License-Identifier: GPL-3.0-or-later
// Esc then "Y" at every step boundary of each of the six operations in turn, in-process,
// with the images on a volume drive: the operation returns, no file handle or descriptor
// stays open, the volumes stay clean, and nothing is changed beyond what the operation had
// written by then (the sanitizer build adds LeakSanitizer's check of the whole run).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "clusterimage/backup_clusters.h"
#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "drives/drive_selection.h"
#include "ui/interrupt_keys.h"
#include "host/command_line.h"
#include "host/host_state.h"
#include "console/console.h"
#include "host/disk_services.h"
#include "host/memory_budget.h"
#include "support/free_memory.h"
#include "support/scratch_dir.h"
#include "support/test_console.h"
#include "support/volume_tools.h"
#include "sysimage/backup_system_area.h"
#include "sysimage/compare_system_area.h"
#include "sysimage/restore_system_area.h"

namespace velmorak::testing {
namespace {

constexpr size_t kSectorBytes = 512;
constexpr uint32_t kTenSectors = 2048 + 10 * 512 + 100;
constexpr uint32_t kSixteenClusters = 4096 + 16 * 512 + 100;

// Keys from a script; at the chosen poll an Esc, and the popup that follows it is answered
// "Y" before the script goes on.
class AbandoningConsole final : public console::ConsoleDevice {
public:
    AbandoningConsole(std::string keys, int abandon_at_poll) : keys_(std::move(keys)), at_(abandon_at_poll) {}

    int Polls() const { return polls_; }
    bool PopupShown() const { return popup_shown_; }
    bool KeysUsedUp() const { return next_ == keys_.size(); }

    void Show(const console::TextScreen&) override {}
    void BeginKeyWait(const console::TextScreen& screen) override {
        if (RowText(screen, 24).find("Exit proceedure (Y/N) ?") != std::string::npos) popup_shown_ = true;
    }
    std::optional<console::KeyPress> ReadKey(int timeout_ms) override {
        if (timeout_ms == 0) {
            if (++polls_ != at_) return std::nullopt;
            answer_pending_ = true;
            return console::KeyPress{console::kEscape, 0};
        }
        if (answer_pending_) {
            answer_pending_ = false;
            return console::KeyPress{'Y', 0};
        }
        if (next_ == keys_.size()) throw console::InputExhausted();
        return console::KeyPress{static_cast<uint8_t>(keys_[next_++]), 0};
    }
    void Bell() override {}
    bool Paced() const override { return false; }

private:
    std::string keys_;
    size_t next_ = 0;
    int at_;
    int polls_ = 0;
    bool answer_pending_ = false;
    bool popup_shown_ = false;
};

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct Operation {
    const char* name;
    void (*run)();
    const char* keys;
    // Room for its buffers beside what is in use, 0 for the whole budget: small buffers
    // make it run many loads or blocks.
    uint32_t buffer_bytes;
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

// C: a floppy with files, E: a floppy holding both images of C, F: another floppy as the
// target; D: a folder with one file to probe the handle table.
class AbandonEveryStep : public ::testing::TestWithParam<Operation> {
protected:
    AbandonEveryStep() {
        MakeFloppyImage(source_);
        for (int i = 0; i < 6; ++i) {
            WriteFileBytes(scratch_ / "f.bin", PatternBytes(static_cast<size_t>(20000 + 9000 * i), i));
            McopyInto(source_, scratch_ / "f.bin", std::string("F") + std::to_string(i) + ".BIN");
        }
        MakeFloppyImage(backup_);
        MakeFatImage(target_, 1440, "-f 2 -F 12 -n OTHER");
        WriteFileBytes(scratch_ / "t.bin", PatternBytes(70000, 77));
        McopyInto(target_, scratch_ / "t.bin", "T.BIN");
        std::filesystem::create_directory(probe_);
        WriteFileBytes(probe_ + "/PROBE.TXT", "probe");
        ui::SetUpInterruptKeys();
        MapDrives();
        EXPECT_TRUE(RunOnce(sysimage::BackupSystemArea, "CEk", 0).keys_used_up);
        EXPECT_TRUE(RunOnce(clusterimage::BackupClusters, "CEk", 0).keys_used_up);
        host::ResetHostState();
        sourceBytes_ = ReadFileBytes(source_);
        backupBytes_ = ReadFileBytes(backup_);
        targetBytes_ = ReadFileBytes(target_);
    }
    ~AbandonEveryStep() override {
        ui::DisarmInterruptKeys();
        drives::ResetFloppyContents();
        host::ResetHostState();
    }

    void MapDrives() const { host::ApplyCommandLine({"C=" + source_, "D=" + probe_, "E=" + backup_, "F=" + target_}); }

    static void LimitMemory(uint32_t buffer_bytes) {
        if (buffer_bytes == 0) host::SetMemoryBudget(host::kDefaultMemoryBudget);
        else LeaveFreeMemory(buffer_bytes);
    }

    struct Outcome {
        int polls = 0;
        bool popup = false;
        bool returned = false;
        bool keys_used_up = false;
    };
    static Outcome RunOnce(void (*operation)(), const std::string& keys, int abandon_at) {
        ScopedTestConsole fresh_screen;
        auto console = std::make_unique<AbandoningConsole>(keys, abandon_at);
        AbandoningConsole& device = *console;
        auto previous = console::InstallConsole(std::move(console));
        Outcome outcome;
        ui::ArmInterruptKeys();
        try {
            operation();
            outcome.returned = true;
        } catch (const console::InputExhausted&) {
        }
        ui::DisarmInterruptKeys();
        drives::ResetFloppyContents();
        outcome.polls = device.Polls();
        outcome.popup = device.PopupShown();
        outcome.keys_used_up = device.KeysUsedUp();
        console::InstallConsole(std::move(previous));
        return outcome;
    }

    // True when no handle of the file layer is open: a new one gets the lowest number.
    static bool NoFileOpen() {
        uint16_t handle = 0;
        if (host::HostOpen("D:\\PROBE.TXT", 0, handle) != 0) return false;
        (void)host::HostClose(handle);  // opened only to see its number
        return handle == 5;
    }

    ScratchDir scratch_;
    const std::string source_ = scratch_ / "c.img";
    const std::string backup_ = scratch_ / "e.img";
    const std::string target_ = scratch_ / "f.img";
    const std::string probe_ = scratch_ / "d";
    std::string sourceBytes_, backupBytes_, targetBytes_;
};

// Whether every sector of `now` is as `before` or as `after` holds it; `changed` counts
// those that are not as before.
bool SectorsEachOneOf(const std::string& now, const std::string& before, const std::string& after, std::string& where,
                      size_t& changed) {
    changed = 0;
    for (size_t s = 0; s * kSectorBytes < now.size(); ++s) {
        const size_t at = s * kSectorBytes;
        if (now.compare(at, kSectorBytes, before, at, kSectorBytes) == 0) continue;
        ++changed;
        if (now.compare(at, kSectorBytes, after, at, kSectorBytes) == 0) continue;
        where = "sector " + std::to_string(s);
        return false;
    }
    return true;
}

TEST_P(AbandonEveryStep, LeavesNothingOpenAndNothingChangedBeyondWhatWasWritten) {
    const Operation& op = GetParam();
    // A whole run first: how many step boundaries it passes, and what it leaves.
    MapDrives();
    LimitMemory(op.buffer_bytes);
    const Outcome whole = RunOnce(op.run, op.keys, 0);
    ASSERT_TRUE(whole.returned && whole.keys_used_up && !whole.popup);
    ASSERT_GT(whole.polls, 5);
    host::ResetHostState();
    const std::string targetAfter = ReadFileBytes(target_);
    EXPECT_TRUE(ReadFileBytes(source_) == sourceBytes_);
    // A backup rewrites its own image on E: and nothing else there.
    const bool backup = std::string(op.name).find("Backup") != std::string::npos;
    const bool system = std::string(op.name).find("System") != std::string::npos;
    const std::string imageName = system ? "VELMORAK.SYS" : "VELMORAK.DAT";
    const std::string otherName = system ? "VELMORAK.DAT" : "VELMORAK.SYS";
    const std::string wholeImage = MtypeBytes(backup_, imageName);
    const std::string otherImage = MtypeBytes(backup_, otherName);
    if (!backup) {
        EXPECT_TRUE(ReadFileBytes(backup_) == backupBytes_);
    }

    // The states the abandons left: for a backup, the old image (or none) or the new one
    // whole; for a restore, the number of changed sectors.
    WriteFileBytes(backup_, backupBytes_);
    const bool hadOld = MdirTree(backup_).find(imageName) != std::string::npos;
    const std::string oldImage = hadOld ? MtypeBytes(backup_, imageName) : std::string();
    std::set<size_t> states;
    for (int poll = 1; poll <= whole.polls; ++poll) {
        SCOPED_TRACE("abandoned at poll " + std::to_string(poll) + " of " + std::to_string(whole.polls));
        WriteFileBytes(backup_, backupBytes_);
        WriteFileBytes(target_, targetBytes_);
        const int descriptors = OpenDescriptors();
        MapDrives();
        LimitMemory(op.buffer_bytes);
        const Outcome cut = RunOnce(op.run, op.keys, poll);
        EXPECT_TRUE(cut.returned && cut.popup) << "the popup's Y brings the operation back";
        EXPECT_TRUE(NoFileOpen()) << "the image file is closed";
        host::ResetHostState();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "no descriptor stays open";

        std::string report;
        ASSERT_TRUE(FsckClean(backup_, &report)) << report;
        ASSERT_TRUE(ReadFileBytes(source_) == sourceBytes_);
        std::string where;
        size_t changed = 0;
        ASSERT_TRUE(SectorsEachOneOf(ReadFileBytes(target_), targetBytes_, targetAfter, where, changed)) << where;
        if (!backup) {
            states.insert(changed);
            ASSERT_TRUE(ReadFileBytes(backup_) == backupBytes_);
            continue;
        }
        ASSERT_TRUE(MtypeBytes(backup_, otherName) == otherImage);
        const std::string tree = MdirTree(backup_);
        ASSERT_EQ(tree.find("VELMORAK.$"), std::string::npos) << "no staged file is left: " << tree;
        const bool present = tree.find(imageName) != std::string::npos;
        const std::string image = present ? MtypeBytes(backup_, imageName) : std::string();
        // Cut short: the old image stays as it was; otherwise the new one is whole.
        const bool old = present == hadOld && image == oldImage;
        ASSERT_TRUE(old || image == wholeImage) << image.size() << " of " << wholeImage.size();
        states.insert(old ? 0 : 1);
    }
    // Cut at every step, a restore leaves more than "nothing" and "all".
    if (std::string(op.name).find("Restore") != std::string::npos) {
        EXPECT_GT(states.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SixOperations, AbandonEveryStep,
    // Loads of 10 sectors; blocks of 16 clusters (8 on each side of the compare).
    ::testing::Values(Operation{"BackupSystemArea", sysimage::BackupSystemArea, "CEk", kTenSectors},
                      Operation{"CompareSystemArea", sysimage::CompareSystemArea, "EFk", 0},
                      Operation{"RestoreSystemArea", sysimage::RestoreSystemArea, "EFN", 0},
                      Operation{"BackupClusters", clusterimage::BackupClusters, "CEk", kSixteenClusters},
                      Operation{"CompareClusters", clusterimage::CompareClusters, "EFk", kSixteenClusters},
                      Operation{"RestoreClusters", clusterimage::RestoreClusters, "EFN", kSixteenClusters}),
    [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmorak::testing
