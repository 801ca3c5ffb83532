// SPDX-License-Identifier: GPL-3.0-or-later
// The claims of an operation on its drives: a drive another process holds, two roles on
// one drive, the end of the operation. (The floppy disk swapped in while a claim holds the
// drive: tests/ui/screen_dialogue_test.cpp.)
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

using DriveClaimsTest = ClaimsFixture;

struct ClaimCase {
    const char* name;
    char letter;
    drives::DriveUse use;
    int outside;  // the other process's lock: LOCK_SH or LOCK_EX
    bool claimed;
};

TEST_F(DriveClaimsTest, ADriveHeldByAnotherProcessIsNotClaimedAndNothingIsShown) {
    const ClaimCase cases[] = {
        {"volume read beside a reader", 'C', drives::DriveUse::Read, LOCK_SH, true},
        {"volume written beside a reader", 'C', drives::DriveUse::Write, LOCK_SH, false},
        {"folder read beside a writer", 'D', drives::DriveUse::Read, LOCK_EX, false},
        {"folder written beside a reader", 'D', drives::DriveUse::Write, LOCK_SH, false},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.letter == 'C' ? volume_ : folder_;
        OutsideLock other(path, c.outside);
        ScopedTestConsole console("k");
        drives::DriveClaims claims;
        EXPECT_EQ(claims.TryClaim({c.letter, drives::Role::Backup}, c.use), c.claimed);
        EXPECT_EQ(RowText(console::Screen(), 1), "") << "the operation's dialogue says the line";
        EXPECT_EQ(console->KeysLeft(), 1u);
    }
    EXPECT_EQ(drives::InUseLine('D'), " Drive D: in use by another process");
}

TEST_F(DriveClaimsTest, TwoRolesOnOneDriveAreHeldUntilTheOperationEnds) {
    {
        drives::DriveClaims claims;
        ASSERT_TRUE(claims.TryClaim({'C', drives::Role::Source}, drives::DriveUse::Read));
        ASSERT_TRUE(claims.TryClaim({'C', drives::Role::Backup}, drives::DriveUse::Write));
        EXPECT_FALSE(OutsideLock::Available(volume_, LOCK_SH));
    }
    EXPECT_TRUE(OutsideLock::Available(volume_, LOCK_EX));
}

}  // namespace
}  // namespace velmorak::testing
