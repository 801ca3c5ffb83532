// SPDX-License-Identifier: GPL-3.0-or-later
// The claims of an operation on its drives: the in-use line for a drive another process
// holds, two roles on one drive, the end of the operation, and a floppy drive whose disk
// is swapped while the operation holds it.
#include "drives/drive_claims.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "drive_fixture.h"
#include "support/outside_holders.h"

namespace velmorak::testing {
namespace {

// Keys from a script; `at_wait` runs as each key wait begins, with the wait's number.
class WaitHookConsole final : public platform::ConsoleDevice {
public:
    WaitHookConsole(std::string keys, std::function<void(int)> at_wait)
        : keys_(std::move(keys)), at_wait_(std::move(at_wait)) {}
    void Show(const TextScreen&) override {}
    void BeginKeyWait(const TextScreen&) override { at_wait_(++waits_); }
    std::optional<platform::KeyPress> ReadKey(int timeout_ms) override {
        if (timeout_ms == 0) return std::nullopt;
        if (next_ >= keys_.size()) throw platform::InputExhausted();
        return platform::KeyPress{static_cast<uint8_t>(keys_[next_++]), 0};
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

class DriveClaimsTest : public DriveFixture {
protected:
    void SetUp() override {
        MakeFatImage(volume_, 16384, "-F 16");
        std::filesystem::create_directory(folder_);
        MakeFloppyImage(floppy_);
        Map({"C=" + volume_, "D=" + folder_, "A=" + floppy_});
    }
    const std::string volume_ = scratch / "c.img";
    const std::string folder_ = scratch / "d";
    const std::string floppy_ = scratch / "a.img";
};

struct ClaimCase {
    const char* name;
    char letter;
    DriveUse use;
    int outside;  // the other process's lock: LOCK_SH or LOCK_EX
    bool claimed;
};

TEST_F(DriveClaimsTest, ADriveHeldByAnotherProcessGivesItsLineAndAKey) {
    const ClaimCase cases[] = {
        {"volume read beside a reader", 'C', DriveUse::Read, LOCK_SH, true},
        {"volume written beside a reader", 'C', DriveUse::Write, LOCK_SH, false},
        {"folder read beside a writer", 'D', DriveUse::Read, LOCK_EX, false},
        {"folder written beside a reader", 'D', DriveUse::Write, LOCK_SH, false},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.letter == 'C' ? volume_ : folder_;
        OutsideLock other(path, c.outside);
        ScopedTestConsole console("k");
        DriveClaims claims;
        EXPECT_EQ(claims.Claim(c.letter, kBackupRole, c.use), c.claimed);
        EXPECT_EQ(RowText(platform::Screen(), 1),
                  c.claimed ? "" : std::string(" Drive ") + c.letter + ": in use by another process");
        EXPECT_EQ(console->KeysLeft(), c.claimed ? 1u : 0u);
    }
}

TEST_F(DriveClaimsTest, TwoRolesOnOneDriveAreHeldUntilTheOperationEnds) {
    {
        DriveClaims claims;
        ASSERT_TRUE(claims.Claim('C', kSourceRole, DriveUse::Read, 'C', kBackupRole, DriveUse::Write));
        EXPECT_FALSE(OutsideLock::Available(volume_, LOCK_SH));
    }
    EXPECT_TRUE(OutsideLock::Available(volume_, LOCK_EX));
}

TEST_F(DriveClaimsTest, AClaimFollowsTheFloppyDiskSwappedIn) {
    // The backup disk is in A: and claimed for writing; then the source disk, which
    // another process writes, is put behind the path, and taken out of its hands later.
    const std::string backupDisk = scratch / "backup-disk.img";
    std::filesystem::create_hard_link(floppy_, backupDisk);
    ScopedTestConsole setup;
    gFloppyContents[0] = std::string(kBackupRole);
    DriveClaims claims;
    ASSERT_TRUE(claims.Claim('A', kSourceRole, DriveUse::Read, 'A', kBackupRole, DriveUse::Write));
    EXPECT_FALSE(OutsideLock::Available(backupDisk, LOCK_SH));

    const std::string sourceDisk = scratch / "source-disk.img";
    MakeFloppyImage(sourceDisk);
    std::filesystem::remove(floppy_);
    std::filesystem::create_hard_link(sourceDisk, floppy_);
    std::optional<OutsideLock> other;
    other.emplace(sourceDisk, LOCK_EX);

    std::vector<std::string> screens;
    // Waits: the insert prompt, then the in-use line twice.
    auto device = std::make_unique<WaitHookConsole>("kkk", [&](int wait) {
        screens.push_back(RowText(platform::Screen(), platform::Screen().CursorRow() - 1));
        if (wait == 3) other.reset();  // the other process ends during the second in-use wait
    });
    WaitHookConsole* console = device.get();
    auto previous = platform::InstallConsole(std::move(device));
    int16_t result = 99;
    EnsureDriveReady('A', kSourceRole, result);
    const auto installed = platform::InstallConsole(std::move(previous));  // keeps `console` alive

    EXPECT_EQ(result, 0);
    ASSERT_EQ(console->Waits(), 3);
    EXPECT_EQ(screens[1], " Drive A: in use by another process");
    EXPECT_EQ(screens[2], " Drive A: in use by another process");
    EXPECT_FALSE(OutsideLock::Available(sourceDisk, LOCK_EX)) << "the source disk is read now";
    EXPECT_TRUE(OutsideLock::Available(sourceDisk, LOCK_SH));
    EXPECT_FALSE(OutsideLock::Available(backupDisk, LOCK_SH)) << "the backup disk stays held";
}

}  // namespace
}  // namespace velmorak::testing
