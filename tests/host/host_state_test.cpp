// SPDX-License-Identifier: GPL-3.0-or-later
// Resetting the host state: files left open are closed and flushed, drives unmapped,
// faults and the memory budget back to their defaults.
#include "host/host_state.h"

#include <gtest/gtest.h>

#include "fat/file_errors.h"
#include "host/sector_access.h"
#include "host/sector_faults.h"
#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

class HostStateTest : public MappedDrives {};

TEST_F(HostStateTest, ResetClosesAndFlushesFilesAndPutsEverythingBack) {
    const std::string image = scratch_ / "c.img";
    MakeFloppyImage(image);
    Map({"C=" + image, "D=" + scratch_.path().string()});
    uint16_t on_volume = 0, on_folder = 0;
    ASSERT_EQ(platform::HostCreate("C:\\LEFT.DAT", 0, on_volume), 0);
    ASSERT_EQ(platform::HostCreate("D:\\LEFT.DAT", 0, on_folder), 0);
    uint32_t done = 0;
    ASSERT_EQ(platform::HostWrite(on_volume, "open", 4, done), 0);
    ASSERT_EQ(platform::HostWrite(on_folder, "open", 4, done), 0);
    platform::AddSectorFault(2, 0, 0, platform::kFaultOnRead);
    const uint32_t free_before = platform::LargestFreeBlock();
    platform::SetMemoryBudget(1000);

    platform::ResetHostState();

    EXPECT_EQ(platform::MappedDrive(2), nullptr);
    EXPECT_EQ(platform::MappedDrive(3), nullptr);
    EXPECT_EQ(platform::HostClose(on_volume), platform::kInvalidHandle);
    EXPECT_EQ(platform::HostClose(on_folder), platform::kInvalidHandle);
    EXPECT_EQ(platform::LargestFreeBlock(), free_before);
    EXPECT_FALSE(platform::SectorFaultHit(2, 0, 1, platform::kFaultOnRead));
    std::string report;
    EXPECT_TRUE(FsckClean(image, &report)) << report;
    EXPECT_EQ(MtypeBytes(image, "LEFT.DAT"), "open");
    EXPECT_EQ(ReadFileBytes(scratch_ / "LEFT.DAT"), "open");
}

}  // namespace
}  // namespace velmorak::testing
