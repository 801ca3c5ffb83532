// SPDX-License-Identifier: GPL-3.0-or-later
// The drive map's lookups: what opening a drive's medium gives for each kind of path, and
// what the first sector of a volume path is taken for.
#include "host/drive_map.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "fat/memory_device.h"
#include "host/advisory_lock.h"
#include "support/mapped_drives.h"
#include "support/outside_holders.h"

namespace velmorak::testing {
namespace {

using host::DriveError;
using host::DriveSpec;

// Opens, inspects and locks drives over images of known layout and checks what each lookup
// answers. The fixture writes the images afresh for each test: a plain floppy volume, a
// partitioned disk, a FAT32 volume and a run of zeros. The first two tests hand a path and
// partition number straight to the host functions; the last puts a volume held in memory into the
// drive map and works through the mapped drive.
class DriveMapTest : public MappedDrives {
protected:
    void SetUp() override {
        MakeFloppyImage(scratch_ / "vol.img");
        MakeTwoPartitionDisk(scratch_ / "disk.img");
        MakeFatImage(scratch_ / "fat32.img", 300000, "-F 32");
        WriteFileBytes(scratch_ / "blank.img", std::string(4096, '\0'));
    }
    std::string Path(const char* name) { return scratch_ / name; }
};

TEST_F(DriveMapTest, OpeningTheMediumTellsAFailedCallFromAMissingPartition) {
    struct Open {
        DriveSpec spec;
        DriveError error;  // none: opened
        bool folder;
    };
    // Partition 0 means the whole path and partitions count from 1, so the number alone can decide
    // the result: disk.img opens at 2 and has nothing at 3. A folder opens only as a whole; asking
    // it for a partition is the host's ENOTDIR, not a missing partition.
    const Open cases[] = {
        {{Path("vol.img"), 0}, {}, false},
        {{Path("disk.img"), 2}, {}, false},
        {{scratch_.path().string(), 0}, {}, true},
        {{Path("absent.img"), 0}, host::HostFailure(ENOENT), false},
        {{scratch_.path().string(), 1}, host::HostFailure(ENOTDIR), false},
        {{Path("disk.img"), 3}, host::kNoSuchPartition, false},
        {{Path("vol.img"), 1}, host::kNoSuchPartition, false},
        {{Path("blank.img"), 1}, host::kNoSuchPartition, false},
    };
    for (const Open& c : cases) {
        SCOPED_TRACE(c.spec.path + "@" + std::to_string(c.spec.partition));
        host::Drive drive;
        drive.spec = c.spec;
        const auto opened = host::OpenDriveMedium(drive, false);
        EXPECT_EQ(opened.ok(), c.error == DriveError{});
        EXPECT_EQ(opened.error(), c.error);
        EXPECT_EQ(drive.open_error, c.error);
        EXPECT_EQ(drive.folder, c.folder);
        // A folder opens without error yet has no volume, so success alone does not allow a caller
        // to use drive.volume.
        EXPECT_EQ(drive.volume != nullptr, opened.ok() && !c.folder);
    }
}

TEST_F(DriveMapTest, TheFirstSectorIsAVolumeAFat32VolumeOrAPartitionTable) {
    using Kind = host::VolumeContents::Kind;
    // A gtest ASSERT cannot be used in a lambda that returns a value, so a failed inspection is
    // recorded and an empty VolumeContents goes on to the kind check.
    const auto contents = [](const DriveSpec& spec) {
        const auto inspected = host::InspectVolume(spec);
        EXPECT_TRUE(inspected.ok()) << spec.path;
        return inspected.ok() ? inspected.value() : host::VolumeContents{};
    };
    EXPECT_EQ(contents({Path("vol.img"), 0}).kind, Kind::FatVolume);
    EXPECT_EQ(contents({Path("disk.img"), 1}).kind, Kind::FatVolume);
    EXPECT_EQ(contents({Path("fat32.img"), 0}).kind, Kind::Fat32Volume);
    EXPECT_EQ(contents({Path("blank.img"), 0}).kind, Kind::Other);
    const auto table = contents({Path("disk.img"), 0});
    EXPECT_EQ(table.kind, Kind::PartitionTable);
    EXPECT_EQ(table.fat_partitions, (std::vector<int>{1, 2}));
    EXPECT_EQ(host::InspectVolume({Path("absent.img"), 0}).error(), host::HostFailure(ENOENT));
    EXPECT_EQ(host::InspectVolume({Path("disk.img"), 4}).error(), host::kNoSuchPartition);
}

TEST_F(DriveMapTest, AVolumeInMemoryIsTheDrivesMediumAndReachesNoPath) {
    using Kind = host::VolumeContents::Kind;
    // Copies the image's bytes into the device, so overwriting the file later cannot change the
    // volume.
    const auto memory = [&](const char* name) {
        const std::string bytes = ReadFileBytes(Path(name));
        return std::make_shared<fat::MemoryDevice>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    };
    EXPECT_EQ(host::InspectDevice(*memory("vol.img")).kind, Kind::FatVolume);
    EXPECT_EQ(host::InspectDevice(*memory("fat32.img")).kind, Kind::Fat32Volume);
    EXPECT_EQ(host::InspectDevice(*memory("disk.img")).kind, Kind::PartitionTable);
    EXPECT_EQ(host::InspectDevice(*memory("blank.img")).kind, Kind::Other);

    // Named after a file that exists: the file is neither opened nor locked.
    const auto volume = memory("vol.img");
    // After this the path holds no FAT boot sector, so a geometry read can succeed only from the
    // memory copy.
    WriteFileBytes(Path("vol.img"), std::string(4096, 'x'));
    host::MapMemoryVolume(2, volume, Path("vol.img"));
    host::Drive* drive = host::MappedDrive(2);
    ASSERT_NE(drive, nullptr);
    for (const bool reopen : {false, true}) {
        ASSERT_TRUE(host::OpenDriveMedium(*drive, reopen).ok());
        ASSERT_NE(drive->volume, nullptr);
        EXPECT_TRUE(drive->volume->ReadGeometry().ok()) << "the memory's volume, not the file's bytes";
    }
    // The lock stays in scope through the last check: the drive counts as held while an outside
    // holder could still take an exclusive lock on the file of that name.
    host::AdvisoryLock lock;
    EXPECT_TRUE(host::LockDrive(2, host::LockMode::Exclusive, lock).ok());
    EXPECT_TRUE(host::LockHoldsDrive(2, lock));
    EXPECT_TRUE(OutsideLock::Available(Path("vol.img"), LOCK_EX));
}

}  // namespace
}  // namespace velmorak::testing
