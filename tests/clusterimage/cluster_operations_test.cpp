// SPDX-License-Identifier: GPL-3.0-or-later
// The three cluster operations run in-process on real volume images, for what the screen
// and the volume show that a whole-program run cannot pin down as closely: the writes
// of a restore's runs, slots the bitmap has no cluster for, the compare's two windows,
// the compare with no room for two slots, and abandoning through the exit popup.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clusterimage/backup_clusters.h"
#include "clusterimage/cluster_test_drives.h"
#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/transfer_buffer.h"
#include "host/memory_budget.h"
#include "console/number_format.h"
#include "support/free_memory.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

using testing::ReadFileBytes;
using testing::ScreenText;
using testing::WriteFileBytes;

constexpr int kClusterBytes = 2048;  // FAT16 with 4 sectors per cluster

class ClusterOperations : public testing::ClusterDrives {
protected:
    void SetUp() override {
        std::filesystem::create_directory(Path("images"));
        target_ = Path("target.img");
        testing::MakeFatImage(target_, 16384, "-F 16 -s 4");
        first_data_ = testing::FirstDataSectorOf(target_);
        Map({"D=" + Path("images"), "E=" + target_});
    }
    void TearDown() override {
        ui::DisarmInterruptKeys();
        console::SetKeyTrap({});
    }
    std::string ImagePath() const { return Path("images/VELMORAK.DAT"); }
    // Leaves room for `slots` cluster slots of a backup or restore.
    void LimitMemoryToSlots(int slots) {
        testing::LeaveFreeMemory(2048 + static_cast<uint32_t>(slots) * kClusterBytes + 100);
    }

    std::string target_;
    int first_data_ = 0;
};

// Every byte of `after` equals `before` except the clusters named, which hold their slots.
void ExpectOnlyClustersWritten(const std::string& before, const std::string& after,
                               const std::vector<std::pair<int32_t, int>>& clusterSlot, int firstData) {
    ASSERT_EQ(before.size(), after.size());
    std::string expected = before;
    for (const auto& [cluster, slot] : clusterSlot)
        expected.replace(testing::ClusterOffset(cluster, 4, firstData), kClusterBytes,
                         testing::SlotBytes(slot, kClusterBytes));
    EXPECT_TRUE(after == expected);
}

TEST_F(ClusterOperations, RestoreWritesEachSlotAtItsClusterInOneBlockOrTwo) {
    for (const int slots : {0, 3}) {
        const std::string fresh = ReadFileBytes(target_);
        WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 20, {2, 3, 4, 7, 8, 20}, 6, kClusterBytes));
        if (slots > 0) {
            LimitMemoryToSlots(slots);
            drives::TransferBuffer probe;
            int32_t count = 32767;
            uint32_t bytes = 0;
            drives::SizeTransferBuffer(2048, probe, kClusterBytes, count, bytes);
            ASSERT_EQ(count, slots);  // two blocks: clusters 2, 3, 4, then 7, 8, 20
        }
        {
            testing::ScopedTestConsole console("DEN");
            clusterimage::RestoreClusters();
            EXPECT_EQ(console->KeysLeft(), 0u);
            const std::string screen = ScreenText(console::Screen());
            EXPECT_NE(screen.find(" All backed up cluster images restored to the TARGET drive."), std::string::npos)
                << screen;
            EXPECT_NE(screen.find(" Sectors restored  :    24"), std::string::npos) << screen;
        }
        host::SetMemoryBudget(host::kDefaultMemoryBudget);
        ExpectOnlyClustersWritten(fresh, ReadFileBytes(target_), {{2, 1}, {3, 2}, {4, 3}, {7, 4}, {8, 5}, {20, 6}},
                                  first_data_);
        EXPECT_TRUE(std::filesystem::exists(ImagePath()));  // "N" keeps the image
        WriteFileBytes(target_, fresh);
    }
}

TEST_F(ClusterOperations, RestoreLeavesExtraSlotsUnwrittenAndSaysHowMany) {
    const std::string fresh = ReadFileBytes(target_);
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 9, {5, 9}, 4, kClusterBytes));
    testing::ScopedTestConsole console("DEy");
    clusterimage::RestoreClusters();
    const std::string screen = ScreenText(console::Screen());
    EXPECT_NE(screen.find(" 2 backed up cluster images left over: no cluster for them in the FAT bits."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(" All backed up cluster images restored"), std::string::npos) << screen;
    ExpectOnlyClustersWritten(fresh, ReadFileBytes(target_), {{5, 1}, {9, 2}}, first_data_);
    EXPECT_FALSE(std::filesystem::exists(ImagePath()));  // "y" deletes it
}

TEST_F(ClusterOperations, RestoreRefusesAnotherClusterSize) {
    const std::string fresh = ReadFileBytes(target_);
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(8, 3, {2, 3}, 2, 4096));
    testing::ScopedTestConsole console("DEk");
    clusterimage::RestoreClusters();
    EXPECT_EQ(console->KeysLeft(), 0u);
    EXPECT_EQ(console->Bells(), 1);
    const console::TextScreen& screen = console::Screen();
    const std::string text = ScreenText(screen);
    EXPECT_NE(text.find("\n  4096  bytes per backup cluster\n  2048  bytes per target cluster\n"
                        " Restore is not possible ... type any key to exit\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(ReadFileBytes(target_) == fresh);
}

TEST_F(ClusterOperations, CompareListsMismatchesInTheLowerWindow) {
    // Twelve slots; the target holds slots 1 and 2 at their clusters, the other ten differ.
    std::set<int32_t> clusters;
    for (int32_t c = 2; c <= 13; ++c) clusters.insert(c);
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 13, clusters, 12, kClusterBytes));
    std::string volume = ReadFileBytes(target_);
    for (const auto& [cluster, slot] : {std::pair{2, 1}, {3, 2}})
        volume.replace(testing::ClusterOffset(cluster, 4, first_data_), kClusterBytes,
                       testing::SlotBytes(slot, kClusterBytes));
    WriteFileBytes(target_, volume);

    testing::ScopedTestConsole console("DEk");
    clusterimage::CompareClusters();
    EXPECT_EQ(console->KeysLeft(), 0u);
    const console::TextScreen& screen = console::Screen();
    // The tenth line scrolled the first one out of the lower window: slots 4 to 12 remain.
    for (int slot = 4; slot <= 12; ++slot) {
        const int row = 16 + slot - 4;
        EXPECT_EQ(testing::RowText(screen, row),
                  " Backed up cluster image: " + console::FieldNumber(slot, 5) +
                      "  does not match absolute cluster: " + console::FieldNumber(slot + 1, 5));
        EXPECT_EQ(screen.At(row, 1).attribute, 0x17);
    }
    EXPECT_EQ(testing::RowText(screen, 25), "");
    EXPECT_EQ(screen.At(25, 80).attribute, 0x17);
    // The upper window keeps the progress display in place.
    const std::string text = ScreenText(screen);
    EXPECT_NE(text.find(" Sectors to compare:    48\n Sectors compared  :    48"), std::string::npos) << text;
    EXPECT_NE(text.find(" 10 mis-compares occured."), std::string::npos) << text;
    EXPECT_EQ(text.find(" All backed up cluster images matched"), std::string::npos) << text;
    EXPECT_EQ(screen.At(1, 1).attribute, 0x0F);
}

TEST_F(ClusterOperations, CompareSkipsExtraSlotsAndSaysHowMany) {
    // Bits for clusters 5 and 9, four slots; the target holds the first two slots.
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 9, {5, 9}, 4, kClusterBytes));
    std::string volume = ReadFileBytes(target_);
    for (const auto& [cluster, slot] : {std::pair{5, 1}, {9, 2}})
        volume.replace(testing::ClusterOffset(cluster, 4, first_data_), kClusterBytes,
                       testing::SlotBytes(slot, kClusterBytes));
    WriteFileBytes(target_, volume);
    testing::ScopedTestConsole console("DEk");
    clusterimage::CompareClusters();
    const std::string text = ScreenText(console::Screen());
    EXPECT_EQ(text.find("does not match"), std::string::npos) << text;
    EXPECT_EQ(text.find("mis-compares"), std::string::npos) << text;
    EXPECT_EQ(text.find(" All backed up cluster images matched"), std::string::npos) << text;
    EXPECT_NE(text.find(" 2 backed up cluster images left over: no cluster for them in the FAT bits."),
              std::string::npos)
        << text;
}

TEST_F(ClusterOperations, CompareWithRoomForOneClusterSaysSo) {
    WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 3, {2, 3}, 2, kClusterBytes));
    testing::LeaveFreeMemory(4096 + kClusterBytes + 100);  // one cluster: m = 0
    testing::ScopedTestConsole console("DEk");
    clusterimage::CompareClusters();
    EXPECT_EQ(console->KeysLeft(), 0u);
    const std::string text = ScreenText(console::Screen());
    EXPECT_NE(text.find(" Not enough memory for the cluster buffers ... type any key to exit"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Sectors to compare"), std::string::npos) << text;
}

TEST_F(ClusterOperations, UnreadableSourceClusterLeavesTheOldImage) {
    const std::string host = Path("file");
    WriteFileBytes(host, testing::PatternBytes(3 * kClusterBytes, 5));
    testing::McopyInto(target_, host, "FILE.BIN");  // clusters 2, 3 and 4
    // An end-of-chain mark in the FAT's tail, for a cluster past the volume's end: its bit
    // is set, and reading it fails.
    std::string volume = ReadFileBytes(target_);
    const int reserved = static_cast<uint8_t>(volume[14]) | (static_cast<uint8_t>(volume[15]) << 8);
    const int sectorsPerFat = static_cast<uint8_t>(volume[22]) | (static_cast<uint8_t>(volume[23]) << 8);
    const int32_t beyond = sectorsPerFat * 256 - 1;  // the FAT's last entry
    ASSERT_GT(testing::ClusterOffset(beyond, 4, first_data_), volume.size());
    volume[reserved * 512 + 2 * beyond] = '\xFF';
    volume[reserved * 512 + 2 * beyond + 1] = '\xFF';
    WriteFileBytes(target_, volume);

    const std::string old = testing::PatternBytes(30000, 9);
    WriteFileBytes(ImagePath(), old);

    // One key for the cluster's error line, and the backup goes on to its end.
    testing::ScopedTestConsole console("EDab");
    clusterimage::BackupClusters();
    EXPECT_EQ(console->KeysLeft(), 0u);
    const std::string text = ScreenText(console::Screen());
    EXPECT_NE(text.find("Cluster load error:  1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Backed up with 4 unreadable sectors (stored as zeros)."), std::string::npos) << text;
    EXPECT_EQ(text.find(" All clusters backed up."), std::string::npos) << text;
    // The image is whole, the unreadable cluster's slot zeros, and made the drive's: four
    // slots, the file's three clusters, then zeros where the unreadable one stands.
    const std::string image = ReadFileBytes(ImagePath());
    ASSERT_EQ(image.size(), 2048u + 8192u + 4u * kClusterBytes);
    EXPECT_TRUE(image.substr(2048 + 8192, 3 * kClusterBytes) == ReadFileBytes(host));
    EXPECT_TRUE(image.substr(2048 + 8192 + 3 * kClusterBytes) == std::string(kClusterBytes, '\0'));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ImagePath()).parent_path() / "VELMORAK.$DA"));
}

// Runs `operation` once to count its polls, then again with Esc pressed at half of them
// and "Y" as the popup's answer. Gives back the screen of the abandoned run.
template <typename Operation>
std::string AbandonHalfway(Operation operation, const std::string& keys, const std::string& popupKeys,
                           const std::function<void()>& prepare) {
    ui::SetUpInterruptKeys();
    int polls = 0;
    {
        prepare();
        testing::ScopedTestConsole console(keys);
        ui::ArmInterruptKeys();
        operation();
        ui::DisarmInterruptKeys();
        polls = console->Polls();
        EXPECT_EQ(console->KeysLeft(), 0u) << ScreenText(console::Screen());
    }
    EXPECT_GT(polls, 4);
    prepare();
    testing::ScopedTestConsole console(popupKeys);
    console->InjectAtPoll(polls / 2, console::KeyPress{console::kEscape, 0});
    ui::ArmInterruptKeys();
    operation();
    ui::DisarmInterruptKeys();
    EXPECT_EQ(console->KeysLeft(), 0u);
    return ScreenText(console::Screen());
}

TEST_F(ClusterOperations, AbandonedRestoreEndsWithoutClosingLines) {
    std::set<int32_t> clusters;
    for (int32_t c = 2; c <= 40; c += 2) clusters.insert(c);  // twenty runs of one cluster
    const std::string fresh = ReadFileBytes(target_);
    const std::string text = AbandonHalfway(static_cast<void (*)()>(clusterimage::RestoreClusters), "DEN", "DEY", [&] {
        WriteFileBytes(target_, fresh);
        WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 40, clusters, 20, kClusterBytes));
        LimitMemoryToSlots(2);
    });
    EXPECT_EQ(text.find("Delete D:\\VELMORAK.DAT"), std::string::npos) << text;
    EXPECT_EQ(text.find("restored to the TARGET"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(ImagePath()));
}

TEST_F(ClusterOperations, AbandonedCompareEndsWithoutClosingLines) {
    std::set<int32_t> clusters;
    for (int32_t c = 2; c <= 21; ++c) clusters.insert(c);
    const std::string text = AbandonHalfway(static_cast<void (*)()>(clusterimage::CompareClusters), "DEk", "DEY", [&] {
        WriteFileBytes(ImagePath(), testing::ClusterImageBytes(4, 21, clusters, 20, kClusterBytes));
        testing::LeaveFreeMemory(4096 + 4 * kClusterBytes + 100);  // two slots each
    });
    EXPECT_EQ(text.find("mis-compares"), std::string::npos) << text;
    EXPECT_EQ(text.find("Type any key to exit"), std::string::npos) << text;
}

TEST_F(ClusterOperations, AbandonedBackupLeavesTheOldImage) {
    for (int i = 0; i < 8; ++i) {
        const std::string host = Path(std::string("f") + std::to_string(i));
        WriteFileBytes(host, testing::PatternBytes(5000, i));
        testing::McopyInto(target_, host, "F" + std::to_string(i) + ".BIN");
    }
    const std::string old = testing::PatternBytes(30000, 9);
    const std::string text = AbandonHalfway(static_cast<void (*)()>(clusterimage::BackupClusters), "EDk", "EDY", [&] {
        WriteFileBytes(ImagePath(), old);
        LimitMemoryToSlots(2);
    });
    EXPECT_EQ(text.find("All clusters backed up."), std::string::npos) << text;
    EXPECT_EQ(text.find("Type any key to exit"), std::string::npos) << text;
    EXPECT_TRUE(ReadFileBytes(ImagePath()) == old);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ImagePath()).parent_path() / "VELMORAK.$DA"));
}

}  // namespace
}  // namespace velmorak
