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

// Leaves one file open on a volume drive and one on a folder drive, adds a sector fault and sets a
// memory budget, then checks that a single reset undoes it all. Both files are read back without
// the host's file services, so their bytes must have reached the image and the folder.
class HostStateTest : public MappedDrives {};

TEST_F(HostStateTest, ResetClosesAndFlushesFilesAndPutsEverythingBack) {
    const std::string image = scratch_ / "c.img";
    MakeFloppyImage(image);
    Map({"C=" + image, "D=" + scratch_.path().string()});
    uint16_t on_volume = 0, on_folder = 0;
    ASSERT_EQ(host::HostCreate("C:\\LEFT.DAT", 0, on_volume), 0);
    ASSERT_EQ(host::HostCreate("D:\\LEFT.DAT", 0, on_folder), 0);
    uint32_t done = 0;
    ASSERT_EQ(host::HostWrite(on_volume, "open", 4, done), 0);
    ASSERT_EQ(host::HostWrite(on_folder, "open", 4, done), 0);
    host::AddSectorFault(2, 0, 0, host::kFaultOnRead);
    // Taken before the budget is set, as this is the value the reset has to restore.
    const uint32_t free_before = host::LargestFreeBlock();
    host::SetMemoryBudget(1000);

    host::ResetHostState();

    EXPECT_EQ(host::MappedDrive(2), nullptr);
    EXPECT_EQ(host::MappedDrive(3), nullptr);
    // The reset closed both files, so their old handle numbers must be refused.
    EXPECT_EQ(host::HostClose(on_volume), fat::kInvalidHandle);
    EXPECT_EQ(host::HostClose(on_folder), fat::kInvalidHandle);
    EXPECT_EQ(host::LargestFreeBlock(), free_before);
    EXPECT_FALSE(host::SectorFaultHit(2, 0, 1, host::kFaultOnRead));
    std::string report;
    EXPECT_TRUE(FsckClean(image, &report)) << report;
    EXPECT_EQ(MtypeBytes(image, "LEFT.DAT"), "open");
    EXPECT_EQ(ReadFileBytes(scratch_ / "LEFT.DAT"), "open");
}

}  // namespace
}  // namespace velmorak::testing
