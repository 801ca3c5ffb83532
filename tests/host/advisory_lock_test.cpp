// SPDX-License-Identifier: GPL-3.0-or-later
// The advisory locks on drives: what another holder of a file allows, one file reached
// twice within the process, a conversion that fails, folders, and loop devices.
#include "host/advisory_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "support/outside_holders.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using host::AdvisoryLock;
using host::kLockInUse;
using host::LockError;
using host::LockMode;

// Checks which uses of a drive's file can go on at the same time. The fixture makes a small file;
// AdvisoryLock is what is tested, and OutsideLock plays another holder or asks whether a mode
// could be had now. Locks taken in this process on one file act together, so releasing one can
// weaken or end what outsiders are kept from. For that reason the tests probe after the steps that
// change a lock, and the order of releases matters.
class AdvisoryLockTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(file_, std::string(4096, 'v')); }
    // Declared first, because file_ is built from its path.
    ScratchDir scratch_;
    const std::string file_ = scratch_ / "volume.img";
};

struct HolderCase {
    const char* name;
    int outside;  // 0: nobody else holds the file
    LockMode mode;
    LockError expected;  // LockError{}: taken
};

TEST_F(AdvisoryLockTest, AnotherHolderAllowsOnlySharingWithReaders) {
    const HolderCase cases[] = {
        {"free, read", 0, LockMode::Shared, {}},
        {"free, write", 0, LockMode::Exclusive, {}},
        {"reader, read", LOCK_SH, LockMode::Shared, {}},
        {"reader, write", LOCK_SH, LockMode::Exclusive, kLockInUse},
        {"writer, read", LOCK_EX, LockMode::Shared, kLockInUse},
        {"writer, write", LOCK_EX, LockMode::Exclusive, kLockInUse},
    };
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<OutsideLock> outside;
        if (c.outside != 0) outside.emplace(file_, c.outside);
        AdvisoryLock lock;
        EXPECT_EQ(lock.Take(file_, c.mode).error(), c.expected);
        EXPECT_EQ(lock.Held(), c.expected == LockError{});
        // The outside holder goes first, or the probes would report its lock and not the one under
        // test.
        outside.reset();
        if (c.expected == LockError{}) {
            // What the lock now keeps from the others.
            EXPECT_FALSE(OutsideLock::Available(file_, LOCK_EX));
            EXPECT_EQ(OutsideLock::Available(file_, LOCK_SH), c.mode == LockMode::Shared);
        }
        lock.Release();
        // This holds for the refused cases too: a failed take must leave no lock behind.
        EXPECT_TRUE(OutsideLock::Available(file_, LOCK_EX));
    }
}

TEST_F(AdvisoryLockTest, OneFileReachedTwiceIsHeldForTheStrongerUse) {
    AdvisoryLock reading;
    AdvisoryLock writing;
    ASSERT_TRUE(reading.Take(file_, LockMode::Shared).ok());
    // The same file through another name, as two drive letters would reach it.
    const std::string link = scratch_ / "link.img";
    // A hard link is another path to the same inode, so the two locks must be matched by file and
    // not by name.
    std::filesystem::create_hard_link(file_, link);
    ASSERT_TRUE(writing.Take(link, LockMode::Exclusive).ok());
    EXPECT_TRUE(writing.Holds(file_));
    EXPECT_FALSE(OutsideLock::Available(file_, LOCK_SH));

    writing.Release();
    EXPECT_TRUE(OutsideLock::Available(file_, LOCK_SH)) << "back to shared with the writer gone";
    EXPECT_FALSE(OutsideLock::Available(file_, LOCK_EX));
    reading.Release();
    EXPECT_TRUE(OutsideLock::Available(file_, LOCK_EX));
}

TEST_F(AdvisoryLockTest, AFailedUpgradeKeepsTheSharedLock) {
    AdvisoryLock reading;
    ASSERT_TRUE(reading.Take(file_, LockMode::Shared).ok());
    {
        OutsideLock other(file_, LOCK_SH);
        AdvisoryLock writing;
        // The other reader blocks the upgrade. A flock conversion that fails may drop the lock
        // already held, which is why the shared one is probed after both objects of this block are
        // gone.
        EXPECT_EQ(writing.Take(file_, LockMode::Exclusive).error(), kLockInUse);
    }
    EXPECT_FALSE(OutsideLock::Available(file_, LOCK_EX)) << "the reader still holds the file";
}

TEST_F(AdvisoryLockTest, ATakeThatFailsKeepsWhatWasHeld) {
    const std::string other = scratch_ / "other.img";
    WriteFileBytes(other, "x");
    AdvisoryLock lock;
    ASSERT_TRUE(lock.Take(file_, LockMode::Exclusive).ok());
    {
        OutsideLock holder(other, LOCK_EX);
        // One take fails on a holder and the next on a missing file; the exclusive lock on file_
        // has to outlive both.
        EXPECT_EQ(lock.Take(other, LockMode::Shared).error(), kLockInUse);
        EXPECT_EQ(lock.Take(scratch_ / "absent.img", LockMode::Shared).error().host.errno_value, ENOENT);
    }
    EXPECT_TRUE(lock.Holds(file_));
    EXPECT_FALSE(OutsideLock::Available(file_, LOCK_SH));
    // A file put behind the path in place of the one held is not held.
    std::filesystem::remove(file_);
    // The new file has the old path but is another file, and Holds goes by the file.
    WriteFileBytes(file_, "new");
    EXPECT_FALSE(lock.Holds(file_));
}

TEST_F(AdvisoryLockTest, AFolderIsHeldItself) {
    const std::string folder = scratch_ / "images";
    std::filesystem::create_directory(folder);
    OutsideLock other(folder, LOCK_EX);
    AdvisoryLock lock;
    EXPECT_EQ(lock.Take(folder, LockMode::Shared).error(), kLockInUse);
}

TEST_F(AdvisoryLockTest, AnImageBehindALoopDeviceIsInUseForWriting) {
    LoopDevice loop(file_);
    if (!loop.Bound()) GTEST_SKIP() << "no loop device can be bound here";
    AdvisoryLock lock;
    EXPECT_EQ(lock.Take(file_, LockMode::Exclusive).error(), kLockInUse);
    // Reading is still allowed, and the same lock object can be used again after its refusal.
    EXPECT_TRUE(lock.Take(file_, LockMode::Shared).ok());
    // A copy of the image is no loop device's file.
    const std::string copy = scratch_ / "copy.img";
    std::filesystem::copy_file(file_, copy);
    AdvisoryLock other;
    EXPECT_TRUE(other.Take(copy, LockMode::Exclusive).ok());
}

}  // namespace
}  // namespace velmorak::testing
