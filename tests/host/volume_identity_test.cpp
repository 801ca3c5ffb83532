// SPDX-License-Identifier: GPL-3.0-or-later
// Every name of a volume is the same volume: hard links, loop devices (with and without an
// offset, two on one file, partitions of one), FILE@N; the ranges that overlap and those
// that do not; the sector devices and locks that go by it.
#include "host/volume_identity.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/advisory_lock.h"
#include "host/drive_map.h"
#include "host/sector_device.h"
#include "support/outside_holders.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using host::VolumeIdentity;
using Kind = VolumeIdentity::Kind;
// Marks a range without an upper bound. Overlap has to treat it as such and not as an ordinary
// length to add to an offset.
constexpr uint64_t kEnd = VolumeIdentity::kToTheEnd;
constexpr uint64_t kMiB = 1024 * 1024;

struct OverlapCase {
    const char* name;
    VolumeIdentity a;
    VolumeIdentity b;
    bool same;
    bool overlap;
};

// Builds an identity by hand, without touching a file, and leaves its path unset. The cases can
// thus vary kind, device, inode, offset and length one at a time.
VolumeIdentity Range(Kind kind, uint64_t device, uint64_t inode, uint64_t offset, uint64_t length) {
    VolumeIdentity identity;
    identity.kind = kind;
    identity.device = device;
    identity.inode = inode;
    identity.offset = offset;
    identity.length = length;
    return identity;
}

TEST(VolumeRanges, OverlapWhereABytesBelongsToBoth) {
    // Ranges include their start and exclude their end. 0 with length 100 and 100 with length 100
    // share nothing, while length 101 reaches byte 100 and overlaps. An empty range at 10 overlaps
    // nothing, though it lies inside the other. Kind counts as well: a file and a block device
    // with equal numbers stay apart.
    const OverlapCase cases[] = {
        {"one range", Range(Kind::File, 1, 2, 0, 100), Range(Kind::File, 1, 2, 0, 100), true, true},
        {"another inode", Range(Kind::File, 1, 2, 0, 100), Range(Kind::File, 1, 3, 0, 100), false, false},
        {"another file system", Range(Kind::File, 1, 2, 0, 100), Range(Kind::File, 9, 2, 0, 100), false, false},
        {"a block device of that number", Range(Kind::File, 1, 0, 0, kEnd), Range(Kind::BlockDevice, 1, 0, 0, kEnd),
         false, false},
        {"side by side", Range(Kind::File, 1, 2, 0, 100), Range(Kind::File, 1, 2, 100, 100), false, false},
        {"side by side, swapped", Range(Kind::File, 1, 2, 100, 100), Range(Kind::File, 1, 2, 0, 100), false, false},
        {"one byte shared", Range(Kind::File, 1, 2, 0, 101), Range(Kind::File, 1, 2, 100, 100), false, true},
        {"one inside the other", Range(Kind::BlockDevice, 7, 0, 0, kEnd), Range(Kind::BlockDevice, 7, 0, 512, 512),
         false, true},
        {"to the end meets a late range", Range(Kind::File, 1, 2, 50, kEnd), Range(Kind::File, 1, 2, 1u << 30, 1),
         false, true},
        {"an empty range", Range(Kind::File, 1, 2, 10, 0), Range(Kind::File, 1, 2, 0, kEnd), false, false},
        {"one folder", Range(Kind::Folder, 1, 2, 0, kEnd), Range(Kind::Folder, 1, 2, 0, kEnd), true, true},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::SameVolume(c.a, c.b), c.same);
        EXPECT_EQ(host::VolumesOverlap(c.a, c.b), c.overlap);
        // Overlap has to be symmetric, so each pair is also asked the other way round.
        EXPECT_EQ(host::VolumesOverlap(c.b, c.a), c.overlap);
    }
}

// A 4 MiB file with partitions 1 (at 1 MiB) and 2 (at 2 MiB) of 1 MiB each in its table,
// a hard link, a copy, and the loop devices this machine lets the test bind.
class VolumeNamesTest : public ::testing::Test {
protected:
    // What a user would write to name a volume. A length of 0 means up to the end, which the
    // identity holds as kToTheEnd.
    struct Name {
        std::string path;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    // Writes the partitioned image, makes its link and copy, then binds what loop devices it can.
    // A name that could not be had is simply missing from names_, so a test asks Has before it
    // uses a loop name.
    void SetUp() override {
        std::string bytes(4 * kMiB, '\0');
        const auto entry = [&bytes](int index, uint32_t first, uint32_t count) {
            // The partition table starts at byte 446 of the first sector and has 16-byte entries,
            // so the second entry is at 462.
            const size_t at = 446 + 16 * static_cast<size_t>(index);
            bytes[at + 4] = 0x06;
            for (int i = 0; i < 4; ++i) {
                // Start and count are stored lowest byte first: 2048 is 0x800 and becomes 00 08 00
                // 00.
                bytes[at + 8 + i] = static_cast<char>(first >> (8 * i));
                bytes[at + 12 + i] = static_cast<char>(count >> (8 * i));
            }
        };
        // In sectors of 512 bytes, 2048 is 1 MiB and 4096 is 2 MiB, so the two partitions lie side
        // by side.
        entry(0, 2048, 2048);
        entry(1, 4096, 2048);
        // Without these two closing bytes the sector does not count as a partition table, and
        // neither the kernel nor the drive spec test would find partitions.
        bytes[510] = '\x55';
        bytes[511] = '\xAA';
        WriteFileBytes(file_, bytes);
        // The link shares the inode of the file; the copy has the same bytes under an inode of its
        // own. The pair separates identity by inode from identity by content.
        std::filesystem::create_hard_link(file_, link_);
        std::filesystem::copy_file(file_, copy_);
        names_["F"] = {file_};
        names_["link"] = {link_};
        names_["copy"] = {copy_};
        names_["F from 1 MiB"] = {file_, kMiB, 0};
        names_["F, 1 MiB at 1 MiB"] = {file_, kMiB, kMiB};
        names_["F, 1 MiB at 2 MiB"] = {file_, 2 * kMiB, kMiB};
        Bind("loop", file_, "");
        Bind("second loop", file_, "");
        Bind("loop of the link", link_, "");
        Bind("loop from 1 MiB", file_, "-o 1048576");
        // 1048576 is 1 MiB, so this loop device covers the same bytes as partition 1.
        Bind("loop, 1 MiB at 1 MiB", file_, "-o 1048576 --sizelimit 1048576");
        Bind("loop of the copy", copy_, "");
        // The kernel makes the partitions' devices only where it scans loop devices for them.
        if (Bind("partitioned loop", file_, "-P")) {
            for (int number = 1; number <= 2; ++number) {
                const std::string partition = names_["partitioned loop"].path + "p" + std::to_string(number);
                // The partition nodes may be absent even where the loop device is bound. They get
                // a name only if they exist, and the cases that need them are passed over
                // otherwise.
                if (access(partition.c_str(), F_OK) == 0)
                    names_["loop partition " + std::to_string(number)] = {partition};
            }
        }
    }

    // Returns false and records nothing when the device cannot be bound. The recorded name has no
    // offset or length even if the options gave one, because the loop device itself applies them.
    bool Bind(const std::string& name, const std::string& file, const std::string& options) {
        auto loop = std::make_unique<LoopDevice>(file, options);
        if (!loop->Bound()) return false;
        names_[name] = {loop->path()};
        // Keeps the device for the life of the fixture; otherwise the object would end with this
        // function.
        loops_[name] = std::move(loop);
        return true;
    }

    // The name must be known, since at() throws for one that is not. A failed identification is
    // recorded and comes back empty, so that the caller can assert on it.
    std::optional<VolumeIdentity> Identify(const std::string& name) const {
        const Name& n = names_.at(name);
        auto identity = host::IdentifyVolume(n.path, n.offset, n.length);
        EXPECT_TRUE(identity.ok()) << name;
        if (!identity) return std::nullopt;
        return *identity;
    }

    bool Has(const std::string& name) const { return names_.count(name) != 0; }

    // The scratch directory has to be declared first, because the three paths below are built from
    // it. The loop devices come last and are therefore destroyed before it.
    ScratchDir scratch_;
    const std::string file_ = scratch_ / "volume.img";
    const std::string link_ = scratch_ / "link.img";
    const std::string copy_ = scratch_ / "copy.img";
    std::map<std::string, Name> names_;
    std::map<std::string, std::unique_ptr<LoopDevice>> loops_;
};

struct NamesCase {
    const char* a;
    const char* b;
    bool same;
    bool overlap;
};

TEST_F(VolumeNamesTest, EveryNameOfOneVolumeIsThatVolume) {
    if (!Has("loop")) GTEST_SKIP() << "no loop device can be bound here";
    // The loop device from 1 MiB covers 1 to 4 MiB of the file. The 1 MiB at 2 MiB lies within
    // that, so the two overlap without being the same, while the loop device limited to 1 MiB ends
    // just where that range begins.
    const NamesCase cases[] = {
        {"F", "link", true, true},
        {"F", "copy", false, false},
        {"F", "loop", true, true},
        {"link", "loop", true, true},
        {"loop", "second loop", true, true},
        {"loop", "loop of the link", true, true},
        {"loop", "loop of the copy", false, false},
        {"F from 1 MiB", "loop from 1 MiB", true, true},
        {"F, 1 MiB at 1 MiB", "loop, 1 MiB at 1 MiB", true, true},
        {"F", "loop from 1 MiB", false, true},
        {"loop, 1 MiB at 1 MiB", "F, 1 MiB at 2 MiB", false, false},
        {"loop from 1 MiB", "F, 1 MiB at 2 MiB", false, true},
        {"loop partition 1", "F, 1 MiB at 1 MiB", true, true},
        {"loop partition 1", "loop, 1 MiB at 1 MiB", true, true},
        {"loop partition 2", "F, 1 MiB at 2 MiB", true, true},
        {"loop partition 1", "loop partition 2", false, false},
        {"loop partition 2", "loop", false, true},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        if (!Has(c.a) || !Has(c.b)) continue;  // a loop device or partition this machine does not give
        const auto a = Identify(c.a);
        const auto b = Identify(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(host::SameVolume(*a, *b), c.same);
        EXPECT_EQ(host::VolumesOverlap(*a, *b), c.overlap);
    }
}

TEST_F(VolumeNamesTest, ALoopDeviceNamesItsBackingFileForItsLock) {
    if (!Has("loop")) GTEST_SKIP() << "no loop device can be bound here";
    // The identity must be that of the file and not of the device node: a loop device without a
    // size limit starts at its offset in the file and has no upper bound.
    const auto identity = Identify("loop from 1 MiB");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->kind, Kind::File);
    EXPECT_EQ(identity->offset, kMiB);
    EXPECT_EQ(identity->length, kEnd);
    // Both paths are resolved first, so a symbolic link on the way to the scratch directory makes
    // no difference.
    EXPECT_EQ(std::filesystem::canonical(identity->path), std::filesystem::canonical(file_));
}

TEST_F(VolumeNamesTest, ADeletedBackingFileIsStillKnownByItsInode) {
    if (!Has("loop of the copy")) GTEST_SKIP() << "no loop device can be bound here";
    const auto before = Identify("copy");
    // This removes only the name. The loop device keeps the file open, so its inode lives on, and
    // the identity taken next cannot come from looking up the path.
    std::filesystem::remove(copy_);
    const auto after = Identify("loop of the copy");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(host::SameVolume(*before, *after));
    EXPECT_FALSE(host::SameVolume(*after, *Identify("F")));
}

TEST_F(VolumeNamesTest, DriveSpecsAndFoldersHaveTheirIdentity) {
    // This test needs no loop device and so has no skip: the partition is found by reading the
    // table in the file.
    const auto partition = host::IdentifyDriveSpec(host::DriveSpec{file_, 2});
    ASSERT_TRUE(partition.ok());
    EXPECT_TRUE(host::SameVolume(*partition, *Identify("F, 1 MiB at 2 MiB")));
    // The length comes from the table, 2048 sectors of 512 bytes, so it is a real bound and not
    // kToTheEnd.
    EXPECT_EQ(partition->length, kMiB);
    // The table has no third entry, and a missing partition is reported as an error of its own.
    EXPECT_EQ(host::IdentifyDriveSpec(host::DriveSpec{file_, 3}).error(), host::kNoSuchPartition);

    const std::string folder = scratch_ / "images";
    std::filesystem::create_directory(folder);
    const auto as_named = host::IdentifyDriveSpec(host::DriveSpec{folder, 0});
    // Another spelling of the same directory; comparing the paths as text would take them for two.
    const auto with_slash = host::IdentifyDriveSpec(host::DriveSpec{folder + "/./", 0});
    ASSERT_TRUE(as_named.ok() && with_slash.ok());
    EXPECT_EQ(as_named->kind, Kind::Folder);
    EXPECT_TRUE(host::VolumesOverlap(*as_named, *with_slash));
    EXPECT_FALSE(host::VolumesOverlap(*as_named, *Identify("F")));
}

TEST_F(VolumeNamesTest, SectorDevicesReachTheSameBytesThroughALoopDevice) {
    if (!Has("loop from 1 MiB")) GTEST_SKIP() << "no loop device can be bound here";
    const auto open = [](const std::string& path, uint64_t offset, uint64_t length) {
        auto device = host::SectorDevice::Open(path, offset, length);
        EXPECT_TRUE(device.ok()) << path;
        // A failed open gives null after recording the failure, and the assertion on all three
        // pointers below ends the test.
        return device ? *device : nullptr;
    };
    const auto part = open(file_, kMiB, 0);
    const auto loop = open(names_.at("loop from 1 MiB").path, 0, 0);
    const auto whole = open(link_, 0, 0);
    ASSERT_TRUE(part && loop && whole);
    EXPECT_TRUE(fat::SameBytes(*part, *loop));
    EXPECT_TRUE(fat::SameBytes(*loop, *part));
    // The whole file contains every byte of the loop device but starts 1 MiB earlier, so the same
    // offset means different bytes in each.
    EXPECT_FALSE(fat::SameBytes(*whole, *loop));
}

// Another process holds `outside` (a flock lock of its own on the backing file, as a
// velmorak that writes the file or one of its loop devices does); this one asks for `ask`.
struct LockCase {
    // A name from names_, as are the keys the other tests use.
    const char* ask;
    host::LockMode mode;
    int outside;  // on F
    bool in_use;
};

TEST_F(VolumeNamesTest, ALoopDeviceAndItsFileKeepEachOtherOut) {
    if (!Has("loop")) GTEST_SKIP() << "no loop device can be bound here";
    using host::LockMode;
    // Two shared locks go together and any pair with an exclusive one does not. The loop device of
    // the copy is free even against an exclusive lock, because its backing file is another inode.
    const LockCase cases[] = {
        {"loop", LockMode::Exclusive, LOCK_SH, true},
        {"loop", LockMode::Shared, LOCK_EX, true},
        {"loop", LockMode::Shared, LOCK_SH, false},
        {"loop from 1 MiB", LockMode::Exclusive, LOCK_SH, true},
        {"loop of the link", LockMode::Exclusive, LOCK_EX, true},
        {"loop of the copy", LockMode::Exclusive, LOCK_EX, false},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.ask);
        if (!Has(c.ask)) continue;
        // Taken before the lock under test and released at the end of each round, so one case does
        // not hold up the next.
        std::optional<OutsideLock> outside;
        outside.emplace(file_, c.outside);
        host::AdvisoryLock lock;
        const auto taken = lock.Take(names_.at(c.ask).path, c.mode);
        EXPECT_EQ(taken.error().in_use, c.in_use);
        // A refused request must leave nothing held.
        EXPECT_EQ(lock.Held(), !c.in_use);
    }
    // Held the other way round: the file cannot be had while this process writes a loop
    // device of it, nor the second loop device by the same way.
    host::AdvisoryLock writer;
    ASSERT_TRUE(writer.Take(names_.at("loop").path, LockMode::Exclusive).ok());
    // Asking for a shared lock is the strict probe here: it fails only if the writer's lock on the
    // backing file is exclusive. The link fails too, since the lock belongs to the inode and not
    // to the name.
    EXPECT_FALSE(OutsideLock::Available(file_, LOCK_SH));
    EXPECT_FALSE(OutsideLock::Available(link_, LOCK_SH));
    writer.Release();
    // Only an exclusive lock shows that the release left nothing behind, as a shared one left over
    // would still block it.
    EXPECT_TRUE(OutsideLock::Available(file_, LOCK_EX));
}

}  // namespace
}  // namespace velmorak::testing
